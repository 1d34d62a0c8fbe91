#pragma once

// The handheld commands of the main window that are not about project slots:
// the firmware-update popup (update slots, drive-disk write enable) and the
// three password items of the advanced popup. They run the plain operations
// with the window as their host.

#include "HandheldHost.h"
#include "HandheldPasswords.h"
#include "LinuxDisks.h"

#include <cstdint>

namespace brimvo {

class TVadokispForm;

class HandheldCommands : public HandheldHost {
public:
    HandheldCommands(TVadokispForm& form, const DiskLocations& disks);

    void bitbtnUpdateFirmwareClick();
    // menuSlot1Click .. menuSlot16Click: k = 0 .. 15.
    void menuSlotClick(std::uint32_t k);
    void menuEnUpdateDriverDiskClick();
    void menuSetDecodePwdClick() { AskAndSendPassword(PasswordKind::Decode); }
    void menuSetAccessPwdClick() { AskAndSendPassword(PasswordKind::Access); }
    void menuSetAuthorInfoClick() { AskAndSendPassword(PasswordKind::IspCodeProtect); }

    // What the last search found.
    TDiskInfo DiskInfo;
    HandheldGeometry Geometry;

    int Language() const override;
    void AddLine(const std::string& line) override;
    void ClearLines() override;
    void ShowLoaderName(const std::string& text) override;
    std::optional<std::string> ChooseUpdateFile() override;

private:
    void AskAndSendPassword(PasswordKind kind);

    TVadokispForm& form_;
    LinuxDiskSystem disks_;
    HandheldSession session_{disks_, DiskInfo, Geometry};
};

}  // namespace brimvo
