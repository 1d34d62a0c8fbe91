#pragma once

// The handheld commands that are not about project slots: the firmware-update
// popup (update slots, drive-disk write enable) and the three password items
// of the advanced popup. Their dialogs open on the window's thread; what
// reaches the handheld runs on the handheld page's worker, and nothing runs
// while a page operation does.

#include "HandheldPasswords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brimvo {

class HandheldPage;
class TVadokispForm;

class HandheldCommands {
public:
    HandheldCommands(TVadokispForm& form, HandheldPage& page);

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

    TVadokispForm& form_;
    HandheldPage& page_;
};

}  // namespace brimvo
