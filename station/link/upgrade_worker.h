#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cipher_keys.h"
#include "command_channel.h"
#include "machine_frames.h"
#include "upgrade_file.h"
#include "version_record.h"

namespace ostrevan {

// Runs the two long jobs on the machine's command channel away from the
// window's thread: a firmware upgrade from an upgrade file, and a learning
// run. The window reads the status text, flags and results while the worker
// threads write them: every one of them is guarded or atomic. The callbacks
// run on the worker threads.
class CUpgradeWorker {
public:
    static constexpr std::size_t kWorkBufferSize = 0xA00000;
    static constexpr std::size_t kArmProgramCapacity = 0x1C000;
    // What LearningMode() gives once a learning run has started.
    static constexpr int kAdaptiveLearningMode = 0;
    static constexpr int kTapeLearningMode = 1;

    using Callback = std::function<void()>;
    // An error message box.
    using MessageCallback = std::function<void(const std::string& text)>;

    CUpgradeWorker();
    // Ends an upgrade at its next exchange (taking the machine out of upgrade
    // mode), cancels a learning run, and joins both threads.
    ~CUpgradeWorker();
    CUpgradeWorker(const CUpgradeWorker&) = delete;
    CUpgradeWorker& operator=(const CUpgradeWorker&) = delete;

    // Install these before the first job starts.
    void SetProgressCallback(Callback callback) { m_ProgressCallback = std::move(callback); }
    void SetLearningCallback(Callback callback) { m_LearningCallback = std::move(callback); }
    void SetMessageCallback(MessageCallback callback) { m_MessageCallback = std::move(callback); }
    // The UpgradeFileKey setting; DefaultUpgradeFileKey until set.
    void SetUpgradeFileKey(const Rc4Key& key);

    bool StartUpgrade(const std::string& path, CCommandChannel& channel);
    bool LoadFile(const std::string& path);
    bool StartAdaptiveLearning(CCommandChannel& channel);
    bool StartTapeLearning(CCommandChannel& channel);

    bool IsUpgrading() const { return m_Upgrading; }
    bool IsLearningBusy() const { return m_LearningBusy; }
    std::string StatusText() const;
    int LearningMode() const { return m_LearningMode; }
    std::array<std::uint8_t, kAdaptiveLearningSize> AdaptiveReply() const;
    int AdaptiveResult() const { return m_AdaptiveResult; }
    std::array<std::uint32_t, kTapeLearningWords> TapeReply() const;
    int TapeResult() const { return m_TapeResult; }
    void AbortAdaptiveLearning() { m_AdaptiveResult = -1; }
    void AbortTapeLearning() { m_TapeResult = -1; }

private:
    enum class ImageStage { OldDsp, OldFpga, Dsp, Fpga };

    void UpgradeThread();
    // mode 0 adaptive, 1 tape.
    bool StartLearning(CCommandChannel& channel, int mode);
    void LearningThread();
    void RunOldScheme();
    void RunFourStages(const std::array<std::uint32_t, kUpgradeVersionWords>& versions);
    bool ImageStep(ImageStage stage);
    void ArmStages(const std::array<std::uint32_t, kUpgradeVersionWords>& versions);
    std::optional<std::string> PrepareArmUpgrade();
    std::string ArmTransfer();
    std::optional<std::string> CompareVersions(VERSION_RECORD& fileArm);
    std::optional<std::string> SendResources();
    bool SendResourceBlock(std::size_t index, std::uint16_t count);
    std::string SendArmProgram(const VERSION_RECORD& fileArm);
    bool SendChecked(std::uint16_t code, std::size_t length, int timeoutMs);
    void EndArmUpgrade();
    void SetStatus(const std::string& text);
    void ShowMessage(const std::string& text);
    void JoinFinished();

    std::mutex m_LoadLock;  // held while a file is loaded into the work buffer
    std::mutex m_StartLock;  // makes the start checks and the flags one step
    std::atomic<bool> m_Upgrading{false};
    std::thread m_UpgradeThread;
    mutable std::mutex m_StatusLock;
    std::string m_Status;
    std::atomic<bool> m_LearningBusy{false};
    std::thread m_LearningThread;
    std::atomic<int> m_LearningMode{-1};
    mutable std::mutex m_ResultLock;
    std::array<std::uint8_t, kAdaptiveLearningSize> m_AdaptiveReply{};
    std::atomic<int> m_AdaptiveResult{-1};
    std::array<std::uint32_t, kTapeLearningWords> m_TapeReply{};
    std::atomic<int> m_TapeResult{-1};
    CCommandChannel* m_Channel = nullptr;  // of the running upgrade
    CCommandChannel* m_LearningChannel = nullptr;  // of the running learning run
    std::size_t m_FileSize = 0;
    std::vector<std::uint8_t> m_Buffer;
    std::array<std::uint16_t, kResourceEntryCount> m_MachineCrcs{};
    std::array<std::uint16_t, kResourceEntryCount> m_FileCrcs{};
    Callback m_ProgressCallback;
    Callback m_LearningCallback;
    MessageCallback m_MessageCallback;
    CUpgradeFile m_File;
    Rc4Key m_Key = DefaultUpgradeFileKey;
    std::atomic<bool> m_Closing{false};
};

}  // namespace ostrevan
