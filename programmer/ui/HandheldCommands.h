#pragma once

// The handheld commands that are not about project slots: the firmware-update
// popup (update slots, drive-disk write enable) and the three password items
// of the advanced popup. They run the plain operations on the window's thread
// with the window as their host, on the disks and search results of the
// handheld page, and do nothing while a page operation runs.

#include "HandheldHost.h"
#include "HandheldPasswords.h"

#include <cstdint>

namespace brimvo {

class HandheldPage;
class TVadokispForm;

class HandheldCommands : public HandheldHost {
public:
    HandheldCommands(TVadokispForm& form, HandheldPage& page);

    void bitbtnUpdateFirmwareClick();
    // menuSlot1Click .. menuSlot16Click: k = 0 .. 15.
    void menuSlotClick(std::uint32_t k);
    void menuEnUpdateDriverDiskClick();
    void menuSetDecodePwdClick() { AskAndSendPassword(PasswordKind::Decode); }
    void menuSetAccessPwdClick() { AskAndSendPassword(PasswordKind::Access); }
    void menuSetAuthorInfoClick() { AskAndSendPassword(PasswordKind::IspCodeProtect); }

    int Language() const override;
    void AddLine(const std::string& line) override;
    void ClearLines() override;
    void ShowLoaderName(const std::string& text) override;
    std::optional<std::string> ChooseUpdateFile() override;

private:
    void AskAndSendPassword(PasswordKind kind);

    TVadokispForm& form_;
    HandheldPage& page_;
};

}  // namespace brimvo
