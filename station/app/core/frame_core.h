#pragma once

// The station frame's logic without a window: the link to the machine, the
// data store, the frame's flags and remembered link states, the status-bar
// fields, and the steps the frame takes on link events, menus and timers.
//
// Threads: the link's callbacks arrive on the link's threads; each copies
// what it was given and posts it to the window's thread (IFrameHost::Post),
// which alone touches the flags, the store, the status bar and the pages.
// Requests that wait on the machine run on the frame's worker; their
// results are posted back. The worker never waits on the window.
//
// Handlers of later pages live in files of their own and reach the frame
// through the accessors below.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_files.h"
#include "frame_host.h"
#include "frame_worker.h"
#include "machine_controller.h"
#include "machine_data.h"
#include "tuning_rules.h"

namespace ostrevan {

struct FrameFlags {
    bool tuning = false;
    bool calibration = false;
    bool batchRunning = false;
    bool upgrading = false;
    bool typeInMode = false;
    bool entry = false;
    bool serialNumberRetry = false;
    bool newBatch = true;
    bool autoAdjust = false;
    std::uint32_t learningTicks = 0;
};

class FrameCore {
public:
    // Images waiting for the window's thread beyond this many bytes are
    // dropped (and reported) rather than queued.
    static constexpr std::size_t kQueuedImageLimit = 256u << 20;
    // How long closing lets the worker finish its requests.
    static constexpr int kCloseDrainMs = 8000;

    // Makes the link (and <base>/Log); throws what the controller throws.
    explicit FrameCore(IFrameHost& host, SerialDeviceFolders folders = {});
    ~FrameCore();
    FrameCore(const FrameCore&) = delete;
    FrameCore& operator=(const FrameCore&) = delete;

    // <base>/config and its files; false when the folder or config.ini is
    // missing (the program then tells the operator and ends).
    bool CheckConfiguration(const std::string& base);

    // Installs the callbacks and starts the link from the configuration,
    // then keeps the last three days' folders and deletes the others.
    void Activate();
    // Sends the closing notice, stops tuning, stops the link's threads and
    // the worker. Safe to call twice; the destructor calls it.
    void Close();

    // Timer ticks of the frame's timers (window's thread).
    void OnTimer(int id);

    // Menus 32785 / WM_USER_SAVE_FLASH and 32786, and whether they are enabled.
    void SaveFlash();
    void ReloadFlash();
    bool FlashMenusEnabled() const { return m_Flags.tuning; }
    // WM_USER_AUTO_INIT: sets the machine's clock.
    void AutoInit();
    // For the settings page: done(true) once the machine took the block.
    void WriteNetSettings(const NET_SETTINGS& settings, std::function<void(bool)> done);
    // Compares the chosen scheme with the machine's settings and writes it
    // when they differ (on the worker); the result goes to the store.
    void ApplySettingsScheme();
    void ShowNote(int index);
    // The view has just shown the running-notes tab.
    void RunCashTabChosen();
    void TypeInPage(bool entering);
    void TypeInEntry(bool on);
    void TypeInSerial(std::size_t row, const std::string& text);
    // WM_USER_UPGRADE: starts a one-key upgrade from the file at path; the
    // progress and status text go to the store (update type 8).
    void Upgrade(const std::string& path);

    // The debug page's tuning messages; timer 4 polls the potentiometers
    // while tuning runs.
    void RheostatStart();
    void RheostatStop();
    void RheostatAuto();
    void LineAutoCalibrate();
    void ExitCalibration();
    void SetPotentiometer(int channel, int value);
    // Light codes 0 ... 7 of the debug page.
    void LightStart(int code);
    void LightStop(int code);
    // The machine's CIS parameter block into <base>/CISParameter.bin.
    void FetchCisParameters();

    // The running-notes page's learning buttons: start the run on the
    // worker and arm timer 7 for its time-out.
    void StartAdaptiveLearning();
    void StartTapeLearning();

    // The settings menus: each writes the configuration and restarts what
    // uses it (the network and the keep-alive's block on the worker). False
    // when the configuration could not be written.
    // Tells the operator that the settings file at path was not written.
    void SettingsNotWritten(const std::string& path);
    bool ChooseSerialPort(const std::string& comName);
    bool ChooseNetwork(const std::string& ipAddress, const std::string& ipMask, const std::string& ipGateway);
    bool ChooseRheostatItems(const std::vector<RHEOSTAT_ITEM>& items);
    bool ChooseSendDataTypes(const std::vector<int>& types);
    // What the output pane says while a new network configuration waits
    // for the request that holds the command channel.
    static constexpr const char* kNetworkRestartWaitText = "网络配置已保存，将在当前命令结束后重新连接";
    // Leads every line that tells why the serial port would not open.
    static constexpr const char* kSerialOpenFailedText = "串口打开失败！";

    // CIS calibration (WM_USER_CIS_CALIBRATE, _CANCEL, WM_USER_CALIB_IMAGE).
    void OnCisCalibrate();
    void OnCisCalibrateCancel();
    void OnCalibImage(int kind);

    // Device status: cleared on the window's thread, or read on the worker.
    void ClearDeviceStatus();
    DEVICE_STATUS ReadDeviceStatusOrCleared();

    // Queues a blocking step on the worker, and posts a step back to the
    // window's thread unless the frame has closed by then.
    void RunOnWorker(std::function<void()> task);
    void PostToWindow(std::function<void()> task);
    // Shows a message from any thread.
    void PostMessage(const std::string& text, MessageIcon icon);

    IFrameHost& Host() { return m_Host; }
    CMachineController& Link() { return m_Link; }
    CMachineData& Data() { return m_Data; }
    FrameFlags& Flags() { return m_Flags; }
    const CONFIG_PATHS& Paths() const { return m_Paths; }
    const std::string& Base() const { return m_Base; }
    const StatusBarFields& Status() const { return m_Status; }
    bool CommandLinkUp() const { return m_CommandLinkUp; }
    bool DataLinkUp() const { return m_DataLinkUp; }
    bool IsConnected() { return m_Link.CommandChannel().IsConnected(); }

private:
    // Images of notes beyond this index are not kept.
    static constexpr int kHighestImageIndex = 200;

    void InstallCallbacks();
    void InstallDataCallbacks();
    void InstallWorkerCallbacks();
    void StartLinkFromConfiguration();
    void RestartNetwork(const NETWORK_PARAMS& params);  // worker
    void NetworkRestartBegins();
    void NetworkRestartEnded();
    void KeepRecentFolders();

    // Link states (window's thread).
    void SerialStateChanged(bool open);
    // Why the port would not open: an error line and the log.
    void SerialOpenFailed(const std::string& reason);
    void CommandLinkStateChanged(bool connected);
    void DataLinkStateChanged(bool connected);
    void CommandLinkCameUp();
    // closeData: close the data channel when it is up (a restart of the
    // network replaces it anyway).
    void CommandLinkWentDown(bool closeData = true);
    void LinkUpSteps(std::uint64_t generation, const std::string& schemeName);
    void SerialNumberAtLinkUp(bool read, const std::string& number);
    void SerialNumberRead(const std::string& number);
    int SchemeResult(const std::string& schemeName);
    void ShowSchemeResult(int result);
    void SerialNumberRetryTick();
    void UpgradeProgressTick();
    void PostIfLinkCurrent(std::uint64_t generation, std::function<void()> task);
    void ShowStatus();

    // Data frames (window's thread).
    void NoteRecord(const NOTE_RESULT& note);
    void Waveform(const std::vector<std::uint8_t>& payload);
    void WorkEnd(const std::vector<std::uint8_t>& payload);
    void CisImage(int index, int side, const std::vector<std::uint8_t>& pixels, int width, int height,
                  int frameType, float scale);
    void FullImage(int index, const std::vector<std::uint8_t>& pixels, int width, int height, int frameType);
    void OpenBatch(int selector, bool startRefresh);
    bool QueueImage(std::size_t bytes, int index);
    void InstallSerialImageCallback();
    void SerialNumberImage(int index, const std::vector<std::uint8_t>& record, int width, int height);
    void StartLearning(int mode);
    void LearningTimeoutTick();
    void SaveMainControlData();
    void ImageTaken(std::size_t bytes);

    // Potentiometer tuning (window's thread).
    void StartPotentiometerPoll();
    void StopPotentiometerPoll();
    void PotentiometerPollTick();
    void PotentiometerStateRead(bool read, const MACHINE_STATE& state);
    void PotentiometerPollFailed();
    void AdjustmentFinished(const std::vector<int>& failedChannels);
    void StartTuningOnMachine(std::function<void(bool started)> done);
    void SendAutomaticBlock(std::function<void(bool sent)> done);
    void EndTuningOnMachine(bool stopDebug, std::function<void()> before, std::function<void()> after);
    std::optional<LightRequest> CheckedLightRequest(int code);

    // CIS calibration (calibration thread unless said otherwise).
    void CisCalibrationThread();
    void OnCalibrationDone();
    // Runs ask on the window's thread and waits for its answer; whenClosed
    // once the frame is closing.
    int AskOnWindow(std::function<int()> ask, int whenClosed);
    void StopCisCalibration();  // window's thread, when closing

    IFrameHost& m_Host;
    CMachineController m_Link;
    CMachineData m_Data;
    CONFIG_PATHS m_Paths;
    std::string m_Base;
    FrameFlags m_Flags;
    StatusBarFields m_Status;
    bool m_SerialOpen = false;
    bool m_CommandLinkUp = false;
    bool m_DataLinkUp = false;
    bool m_NetworkRestarting = false;  // link reports are let go meanwhile
    std::uint64_t m_LinkGeneration = 0;
    bool m_SerialNumberReading = false;
    bool m_PotentiometerPolling = false;
    bool m_PotentiometerReadPending = false;
    bool m_Activated = false;
    bool m_Closed = false;
    std::atomic<bool> m_Closing{false};
    std::atomic<std::size_t> m_QueuedImageBytes{0};
    // Lets posted steps see that the frame is gone.
    std::shared_ptr<std::atomic<bool>> m_Alive = std::make_shared<std::atomic<bool>>(true);
    FrameWorker m_Worker;  // last: it goes first, before anything its tasks use
};

}  // namespace ostrevan
