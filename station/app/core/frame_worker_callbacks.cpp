// The frame's answers to the upgrade and learning worker: its progress
// during an upgrade and the end of a learning run. The worker's state is
// taken on its thread and posted to the window's thread.

#include <cstring>

#include "frame_blocks.h"
#include "frame_core.h"

namespace ostrevan {

namespace {

// Shown when a learning reply's first word is non-zero; the flags are then left untouched.
constexpr const char* kLearningBusy = "正在进行训练，请稍后再试";

// A copy of the worker's learning state, so the closure posted to the window's thread never reads
// the worker while it changes; -1 marks a value never set.
struct LearningOutcome {
    int mode = -1;
    int adaptiveResult = -1;
    std::array<std::int32_t, kAdaptiveLearningSize / 4> adaptive{};
    int tapeResult = -1;
    std::array<std::int32_t, kTapeLearningWords> tape{};
};

LearningOutcome TakeOutcome(const CUpgradeWorker& worker)
{
    LearningOutcome outcome;
    outcome.mode = worker.LearningMode();
    outcome.adaptiveResult = worker.AdaptiveResult();
    const auto adaptive = worker.AdaptiveReply();
    // Copies the reply's size in bytes; the array holds kAdaptiveLearningSize bytes as 32-bit
    // words.
    std::memcpy(outcome.adaptive.data(), adaptive.data(), adaptive.size());
    outcome.tapeResult = worker.TapeResult();
    const auto tape = worker.TapeReply();
    // Copies exactly the array's size.
    std::memcpy(outcome.tape.data(), tape.data(), sizeof outcome.tape);
    return outcome;
}

}  // namespace

void FrameCore::InstallWorkerCallbacks()
{
    CUpgradeWorker& worker = m_Link.UpgradeWorker();
    worker.SetMessageCallback([this](const std::string& text) { PostMessage(text, MessageIcon::Error); });
    // Runs on the worker's thread: state and status are read there and captured by value for the
    // window's thread.
    worker.SetProgressCallback([this] {
        const bool upgrading = m_Link.UpgradeWorker().IsUpgrading();
        const std::string status = m_Link.UpgradeWorker().StatusText();
        PostToWindow([this, upgrading, status] {
            // While the worker still upgrades, only the status text changes and timer 1 keeps
            // moving the bar.
            if (!upgrading) {
                m_Host.KillTimer(timer::kUpgradeProgress);
                m_Flags.upgrading = false;
                m_Data.SetUpgradeProgress(100);
            }
            m_Data.SetUpgradeStatusText(status);
            m_Host.UpdateCurrentPage(update::kUpgrade);
        });
    });
    worker.SetLearningCallback([this] {
        const LearningOutcome outcome = TakeOutcome(m_Link.UpgradeWorker());
        PostToWindow([this, outcome] {
            // Killed first, so even a busy reply stops the learning timeout.
            m_Host.KillTimer(timer::kLearningTimeout);
            // Only the flags of the reported mode change; any other mode writes the flags back
            // unchanged and still refreshes the page.
            CMachineData::ResultFlags flags = m_Data.Flags();
            if (outcome.mode == CUpgradeWorker::kAdaptiveLearningMode) {
                const auto& w = outcome.adaptive;
                if (outcome.adaptiveResult < 0) {
                    // A failed request marks all three adaptive flags as 2.
                    flags.adaptiveLearning = {2, 2, 2};
                } else if (w[0] != 0) {
                    m_Host.ShowMessage(kLearningBusy, MessageIcon::Error);
                    return;
                } else {
                    // Each flag comes from the word pairs (1,4), (2,5) and (3,6).
                    flags.adaptiveLearning = {LearningFlag(w[1], w[4]), LearningFlag(w[2], w[5]),
                                              LearningFlag(w[3], w[6])};
                }
            } else if (outcome.mode == CUpgradeWorker::kTapeLearningMode) {
                const auto& t = outcome.tape;
                if (outcome.tapeResult < 0) {
                    flags.tapeLearning = 2;
                } else if (t[0] != 0) {
                    m_Host.ShowMessage(kLearningBusy, MessageIcon::Error);
                    return;
                } else {
                    flags.tapeLearning = LearningFlag(t[1], t[2]);
                }
            }
            m_Data.SetFlags(flags);
            m_Host.UpdateCurrentPage(update::kResultFlags);
        });
    });
}

}  // namespace ostrevan
