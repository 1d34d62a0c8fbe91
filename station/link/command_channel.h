#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "machine_frames.h"
#include "network_params.h"
#include "run_flag.h"

namespace ostrevan {

// The station's request and reply connection to the machine's command port.
// One exchange at a time under the channel mutex; the connection is made by
// the first request that needs it and made again after any failure. Request
// functions return 0 or more on success, negative on failure (-1 unless
// said otherwise).
class CCommandChannel {
public:
    static constexpr std::size_t kBufferSize = 0x500000;
    static constexpr int kDefaultTimeoutMs = 5000;

    using StateCallback = std::function<void(bool connected)>;
    // Whether any network is alive; IsNetworkAlive for the machine's address
    // unless replaced.
    using NetworkProbe = std::function<bool()>;

    CCommandChannel();
    ~CCommandChannel();
    CCommandChannel(const CCommandChannel&) = delete;
    CCommandChannel& operator=(const CCommandChannel&) = delete;

    int SetParams(const NETWORK_PARAMS& params);
    void SetStateCallback(StateCallback callback);
    void SetNetworkProbe(NetworkProbe probe);
    void SetDataRequest(const DATA_REQUEST& request);  // what the keep-alive sends
    void SetKeepAlivePaused(bool paused);

    // Sets the run flag and starts the link monitor and the keep-alive.
    void Start();
    // Clears the run flag and waits for both threads to end.
    void Stop();

    bool IsConnected() const { return m_Connected; }
    bool IsNetworkDown() const { return m_NetworkDown; }

    // Drops the connection and tells the state callback: the socket's owner
    // closes it; a request that is running is woken and fails.
    void CloseConnection();

    // The requests of the command set.
    int UploadCisParameters(const CIS_PARAMETERS& block);
    int ReadCisParameters(CIS_PARAMETERS& block);
    // Sends the block (with the selector when it is 0 or more), then fetches
    // the captured image into out; its length goes to outSize. A capture
    // larger than out is refused.
    int CaptureCisImage(std::int32_t selector, const CIS_PARAMETERS& block, std::span<std::uint8_t> out,
                        std::size_t& outSize);
    int LightCycle();
    int LightWhite();
    int LightStop();
    int LightOn(std::uint16_t side, std::uint16_t colour);
    int LightOff(std::uint16_t side, std::uint16_t colour);
    int SendLinkNotify();
    int SendStatus(const DATA_REQUEST& request);
    int ReadNetSettings(NET_SETTINGS& settings);
    int WriteNetSettings(const NET_SETTINGS& settings);
    int ReadSerialNumber(std::string& text);  // UTF-8
    int SetMachineTime(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                       std::uint16_t minute, std::uint16_t second);
    int ReadSettingsBlock(MACHINE_SETTINGS& block);
    // Negative on a failed exchange, else the machine's status word: 0 ok,
    // 1 digest wrong, 2 length wrong, 3 storing failed.
    int WriteSettingsBlock(const MACHINE_SETTINGS& block);
    // 0 sent or empty list, -1 failed, -2 an entry that does not fit 15 bytes
    // of 8-bit text (nothing is sent then).
    int WriteBlacklist(const std::vector<std::string>& list);
    // 0, -1 failed, -2 digest, -3 version, -4 size; list and count are
    // untouched on failure.
    int ReadBlacklist(std::vector<std::string>& list, int& count);
    // The image requests return the machine's status byte (0 accepted) as a
    // signed value, or their own code when the exchange fails.
    int SendOldDspImage(std::span<const std::uint8_t> image);
    int SendOldFpgaImage(std::span<const std::uint8_t> image);
    int SendDspImage(std::span<const std::uint8_t> image);
    int SendFpgaImage(std::span<const std::uint8_t> image);
    int QueryArmUpgrade(std::uint32_t& state, std::array<std::uint8_t, 3>& bytes);
    int ReadVersionBlock(std::span<std::uint8_t> out, std::size_t& size);
    int SendArmProgram(std::span<const std::uint8_t> program);
    int EndUpgrade();
    int SendArmHeader(std::span<const std::uint8_t, kArmHeaderSize> header);
    int EnterArmUpgrade();
    int UpgradeHandshake(std::array<std::uint32_t, kUpgradeVersionWords>& versions);
    int SetPotentiometers(const POTENTIOMETER_BLOCK& block);
    int ReadMachineState(MACHINE_STATE& state);
    int StartRheostatDebug();
    int StopRheostatDebug();
    int SaveToFlash();
    int ReloadFromFlash();
    int TapeLearning(std::array<std::uint32_t, kTapeLearningWords>& words);
    int AdaptiveLearning(std::array<std::uint8_t, kAdaptiveLearningSize>& out);
    int ReadDeviceStatus(DEVICE_STATUS& status);

    // One request of any code with the codec's layout for it, for the
    // requests other parts build themselves (0x0F00, 0x0918). Exchange result.
    int SendRequest(std::uint16_t code, const void* payload, std::uint32_t length, int timeoutMs);

    // Lets a caller hold the channel across several requests (recursive).
    std::recursive_mutex& Mutex() { return m_Mutex; }

    // The last reply, to be read while holding Mutex().
    const REPLY_HEAD& LastReplyHead() const { return m_ReplyHead; }
    std::size_t ReplyByteCount() const { return m_ReplyByteCount; }

private:
    int Request(std::uint16_t code, const void* source, std::uint32_t length, int timeoutMs,
                std::size_t replyLimit = kBufferSize);
    int Exchange(std::size_t byteCount, int timeoutMs, std::size_t replyLimit);
    int ReadReply(int timeoutMs, std::size_t replyLimit);
    std::size_t ReplyDataLength() const;
    int CopyReply(void* out, std::size_t size) const;
    int SendImage(std::uint16_t code, std::span<const std::uint8_t> image, int timeoutMs, int failure);
    void CloseOwnedSocket();
    void NotifyState(bool connected);
    bool NetworkAlive();
    void KeepAliveThread();
    void LinkMonitorThread();

    int m_Socket = -1;  // written only by the mutex holder, under m_SocketLock
    std::mutex m_SocketLock;

    NETWORK_PARAMS m_Params;
    std::mutex m_ParamsLock;

    FRAME_HEADER m_RequestHeader;
    REPLY_HEAD m_ReplyHead;
    std::vector<std::uint8_t> m_RequestBuffer;
    std::vector<std::uint8_t> m_ReplyBuffer;
    std::uint32_t m_Sequence = 1;
    std::size_t m_ReplyByteCount = 0;

    std::atomic<bool> m_Connected{false};
    RunFlag m_Run;
    std::atomic<bool> m_NetworkDown{true};
    std::atomic<bool> m_KeepAlivePaused{false};

    std::thread m_LinkMonitor;
    std::thread m_KeepAlive;

    StateCallback m_StateCallback;
    NetworkProbe m_NetworkProbe;
    std::mutex m_CallbackLock;

    DATA_REQUEST m_DataRequest;

    std::recursive_mutex m_Mutex;
};

}  // namespace ostrevan
