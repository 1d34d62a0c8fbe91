#pragma once

// What the frame's logic asks of its window. The Qt frame implements it;
// tests implement it with a recorder. Post and the two output-pane queues
// are called from any thread, everything else on the window's thread.

#include <functional>
#include <string>

#include "config_files.h"

namespace ostrevan {

// Page selectors of the view.
namespace page {
inline constexpr int kAll = 0;
inline constexpr int kDebug = 1;
inline constexpr int kRunCash = 2;
inline constexpr int kUpgrade = 3;
inline constexpr int kSettings = 4;
inline constexpr int kNone = 5;
inline constexpr int kTypeIn = 6;
}  // namespace page

// Tab indexes of the view, in tab order.
namespace tab {
inline constexpr int kDebug = 0;
inline constexpr int kSettings = 1;
inline constexpr int kRunCash = 2;
inline constexpr int kUpgrade = 3;
inline constexpr int kTypeIn = 4;
}  // namespace tab

// What a page update is about (the pages ignore the types they do not show).
namespace update {
inline constexpr int kStore = 0;
inline constexpr int kTimeOrSerial = 1;
inline constexpr int kPotentiometers = 2;
inline constexpr int kReferenceImages = 3;
inline constexpr int kNoteResult = 5;
inline constexpr int kSerialImage = 7;
inline constexpr int kUpgrade = 8;
inline constexpr int kCalibrationDone = 10;
inline constexpr int kResultFlags = 11;
inline constexpr int kLineAdjustDone = 12;
inline constexpr int kDataText = 13;
inline constexpr int kTypeInRows = 14;
inline constexpr int kTypeInBatchEnd = 15;
inline constexpr int kSchemeResult = 16;
}  // namespace update

// The frame's timers and their periods.
namespace timer {
inline constexpr int kUpgradeProgress = 1;
inline constexpr int kPotentiometerPoll = 4;
inline constexpr int kSerialNumberRetry = 5;
inline constexpr int kRunCashRefresh = 6;
inline constexpr int kLearningTimeout = 7;
inline constexpr int kPotentiometerPollMs = 200;
inline constexpr int kUpgradeProgressMs = 1800;
inline constexpr int kSerialNumberRetryMs = 500;
inline constexpr int kRunCashRefreshMs = 100;
}  // namespace timer

enum class MessageIcon { None, Information, Warning, Error };

// Colours as the status bar takes them (0x00BBGGRR).
inline constexpr unsigned kGoodColour = 0x404000;
inline constexpr unsigned kBadColour = 0x0000FF;

// What the status bar shows.
struct StatusBarFields {
    std::string serialText = "串口未连接";
    unsigned serialColour = kBadColour;
    bool commandLamp = false;
    bool dataLamp = false;
    std::string serialNumberText = "无SN码信息";
    unsigned serialNumberColour = kBadColour;
};

class IFrameHost {
public:
    virtual ~IFrameHost() = default;

    // Runs task on the window's thread after what is queued there; safe from
    // any thread.
    virtual void Post(std::function<void()> task) = 0;

    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
    // Asks with OK and Cancel and waits for the answer: true for OK.
    virtual bool AskOkCancel(const std::string& text, MessageIcon icon) = 0;
    // A message that returns once the operator has confirmed it.
    virtual void ConfirmMessage(const std::string& text, MessageIcon icon) = 0;
    // The calibration's warning dialog: 0 abort, 1 start over, 2 retry.
    virtual int AskCalibrationWarning(const std::string& text) = 0;
    virtual void StartTimer(int id, int periodMs) = 0;
    virtual void KillTimer(int id) = 0;
    virtual void ShowStatus(const StatusBarFields& fields) = 0;

    // The output pane's two lists (queued under the pane's lock, shown at
    // its next flush); safe from any thread.
    virtual void AddSerialLine(const std::string& line) = 0;
    virtual void AddErrorLine(const std::string& text) = 0;
    virtual void SetOutputLineLimit(int limit) = 0;

    // The view and its pages.
    virtual int CurrentTab() const = 0;
    virtual void UpdateCurrentPage(int type) = 0;
    virtual void UpdatePages(int selector, int type) = 0;
    virtual void ResetPages(int selector) = 0;
    virtual void LoadPageSettings(int selector, const CONFIG_PATHS& paths) = 0;
};

}  // namespace ostrevan
