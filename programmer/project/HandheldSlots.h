#pragma once

// The handheld page's operations without a window: list the slots, build and
// download a project, upload a slot, clear it, have the handheld encipher it,
// program a chip through the handheld while waiting for its result, and
// update the handheld's firmware and set its passwords.
// Lines for the result list and the loader-name text go to a host; the
// operations run on any one thread at a time (the window runs them on a
// worker of its own), and the long waits end early on RequestStop.

#include "DiskLink.h"
#include "HandheldHost.h"
#include "HandheldPasswords.h"
#include "ProjectBuilder.h"
#include "ProjectFile.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace brimvo {

// The line between an operation's own lines and the slot list that ends it.
inline constexpr const char* SlotListSeparator = "----------------------------------------";

// What the operations show; called on the operation's thread.
class SlotHost {
public:
    virtual ~SlotHost() = default;
    virtual void AddLine(const std::string& line) = 0;
    // The last line deleted, then this one added.
    virtual void RewriteLastLine(const std::string& line) = 0;
    virtual void ClearLines() = 0;
    // The caret to the start of the list with a line break inserted there.
    virtual void ShowFromTop() = 0;
    // The new text of edLoaderName.
    virtual void ShowLoaderName(const std::string& text) = 0;
    virtual void ShowMessageBox(const std::string& text, const std::string& caption) = 0;
};

class HandheldSlots {
public:
    HandheldSlots(DiskSystem& disks, SlotHost& host);

    // Set before each operation.
    int Language = 0;
    std::uint32_t ChosenSlot = 0;
    // edLoaderName's text: the id the builder uses when no handheld is found.
    std::string LoaderName;
    // One pass of the waits for the handheld's return.
    std::chrono::milliseconds PassTime{100};

    // The window is closing: the waits end at their next pass.
    void RequestStop();

    // The Find button: the result list cleared, then the handheld's slots.
    void FindLoader();
    // The listing that ends an operation: below the operation's lines and a
    // separator, so that what the operation said stays readable.
    void ListSlotsBelowLines();
    // Builds a project from a program file (or takes a ".ppf"/".pcf" file as
    // it is) and downloads it into the chosen slot; true when every sector
    // was written.
    bool DownloadProjectFile(const std::string& path, const ProjectInputs& inputs);
    // The download of a file the user picked, then the slot list below its
    // lines.
    void PickedFileDownload(const std::string& path, const ProjectInputs& inputs);
    void UploadSlot(const std::string& folder);
    void ClearSlot();
    void EncipherSlot();
    // Online programming: the search, then the rest on the handheld found.
    // True when the handheld came back after StartIsp (its result text is
    // shown, whatever it says).
    bool ProgramOnline(const std::string& path, const ProjectInputs& inputs);
    // Its first step: true when a handheld was found and write-enabled.
    bool SearchForProgramming();
    // The handheld found is a "mini": it programs without a download.
    bool MiniFound() const;
    // The rest after SearchForProgramming: path is not used on a "mini".
    bool ProgramFoundHandheld(const std::string& path, const ProjectInputs& inputs);

    // The firmware update's first step: the search (not found: also a
    // line). Then, once the operator chose the file, the rest: true when
    // the file was written (FirmwareUpdate.h).
    bool SearchForUpdate();
    bool UpdateFirmware(std::uint32_t k, const std::string& path);
    // "Enable Updata DrvDisk".
    void EnableUpdateDriverDisk();
    // A password from the dialog to the handheld (HandheldPasswords.h).
    void SendPassword(PasswordKind kind, std::string& password, std::string& ispCodeProtectPwd);

    const TDiskInfo& DiskInfo() const { return info_; }
    const HandheldGeometry& Geometry() const { return geometry_; }
    const SlotCopies& Copies() const { return copies_; }
    const std::array<std::string, MaxSlots>& SlotTexts() const { return slotTexts_; }

private:
    enum class WaitEnd { Back, Stopped, TimedOut };

    std::string Text(const std::string& chinese, const std::string& english) const;
    std::uint32_t Slot() const;
    // The chosen "File" item is one of the handheld found; else a line says
    // how many it has.
    bool ChosenSlotExists();
    // The search of a listing; without a handheld the slot texts are emptied.
    bool SearchForListing();
    void ListSlots();
    void ShowNotFound(bool asLine);
    bool SearchAndEnable(bool notFoundLine);
    bool BuildProjectFile(const ProjectInputs& inputs, std::string& projectPath);
    bool WriteProject(const ProjectImage& project, const std::string& path);
    WaitEnd WaitForReturn(int passes, const std::string& chineseCounter, const std::string& englishCounter);
    bool Sleep();
    std::string ResultText() const;

    DiskSystem& disks_;
    SlotHost& host_;
    TDiskInfo info_;
    HandheldGeometry geometry_;
    HandheldSession session_{disks_, info_, geometry_};
    SlotCopies copies_;
    std::array<std::string, MaxSlots> slotTexts_;
    std::atomic<bool> stop_{false};
    std::mutex stopMutex_;
    std::condition_variable stopped_;
};

}  // namespace brimvo
