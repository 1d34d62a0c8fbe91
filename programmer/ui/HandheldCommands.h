#pragma once

// The handheld commands that are not about project slots: the firmware-update
// popup of the handheld page (update slots, drive-disk write enable) and the
// three password items of the window's advanced popup. Their dialogs open on
// the window's thread; what reaches the handheld runs on the handheld page's
// worker, and nothing runs while a page operation does.

#include "HandheldPasswords.h"

#include <cstdint>
#include <optional>
#include <string>

class QFileDialog;

namespace brimvo {

class HandheldPage;
class TfmGetPassword;

class HandheldCommands {
public:
    // The window's values the commands read: its language (0: Chinese), its
    // open dialog, its password dialog and the ISP code protect password it
    // keeps, which a new "VERI" replaces.
    HandheldCommands(HandheldPage& page, const std::int32_t& language, QFileDialog& od1,
                     TfmGetPassword& passwordDialog, std::string& ispCodeProtectPwd);

    void bitbtnUpdateFirmwareClick();
    // menuSlot1Click .. menuSlot16Click: k = 0 .. 15.
    void menuSlotClick(std::uint32_t k);
    void menuEnUpdateDriverDiskClick();
    void menuSetDecodePwdClick() { AskAndSendPassword(PasswordKind::Decode); }
    void menuSetAccessPwdClick() { AskAndSendPassword(PasswordKind::Access); }
    void menuSetAuthorInfoClick() { AskAndSendPassword(PasswordKind::IspCodeProtect); }

    // The update file the operator picks in od1; nothing when cancelled.
    std::optional<std::string> ChooseUpdateFile();

private:
    // The update after its search found the handheld.
    void UpdateFoundHandheld(std::uint32_t k);
    void AskAndSendPassword(PasswordKind kind);

    HandheldPage& page_;
    const std::int32_t& language_;
    QFileDialog& od1_;
    TfmGetPassword& passwordDialog_;
    std::string& ispCodeProtectPwd_;
};

}  // namespace brimvo
