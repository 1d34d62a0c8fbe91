#include "command_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "code_page.h"
#include "frame_codec.h"
#include "md5.h"
#include "tcp_socket.h"

namespace ostrevan {

namespace {

using namespace command;

constexpr int kImageTimeoutMs = 120000;
constexpr int kCaptureTimeoutMs = 60000;
constexpr int kSerialNumberTimeoutMs = 500;
constexpr int kLearningTimeoutMs = 120000;
constexpr int kKeepAlivePeriodMs = 1000;
constexpr int kLinkMonitorPeriodMs = 10;
constexpr std::size_t kMaxSerialText = kSerialEntrySize - 1;

}  // namespace

CCommandChannel::CCommandChannel()
    : m_RequestBuffer(kBufferSize, 0), m_ReplyBuffer(kBufferSize, 0)
{
}

CCommandChannel::~CCommandChannel()
{
    Stop();
    std::lock_guard lock(m_Mutex);
    CloseOwnedSocket();
}

int CCommandChannel::SetParams(const NETWORK_PARAMS& params)
{
    std::lock_guard lock(m_ParamsLock);
    m_Params = params;
    return 0;
}

void CCommandChannel::SetStateCallback(StateCallback callback)
{
    std::lock_guard lock(m_CallbackLock);
    m_StateCallback = std::move(callback);
}

void CCommandChannel::SetNetworkProbe(NetworkProbe probe)
{
    std::lock_guard lock(m_CallbackLock);
    m_NetworkProbe = std::move(probe);
}

void CCommandChannel::SetDataRequest(const DATA_REQUEST& request)
{
    std::lock_guard lock(m_Mutex);
    m_DataRequest = request;
}

void CCommandChannel::SetKeepAlivePaused(bool paused) { m_KeepAlivePaused = paused; }

// ---- the exchange ------------------------------------------------------

int CCommandChannel::Request(std::uint16_t code, const void* source, std::uint32_t length, int timeoutMs,
                             std::size_t replyLimit)
{
    std::lock_guard lock(m_Mutex);
    ++m_Sequence;
    m_RequestHeader = FRAME_HEADER{};
    m_RequestHeader.sequence = static_cast<std::uint16_t>(m_Sequence);
    m_RequestHeader.code = code;
    m_RequestHeader.length = length;
    if (length > kBufferSize - sizeof(FRAME_HEADER))
        return -1;
    BuildCommandFrame(source, m_RequestBuffer, m_RequestHeader);
    return Exchange(sizeof(FRAME_HEADER) + length, timeoutMs, replyLimit);
}

int CCommandChannel::SendRequest(std::uint16_t code, const void* payload, std::uint32_t length, int timeoutMs)
{
    return Request(code, payload, length, timeoutMs);
}

int CCommandChannel::Exchange(std::size_t byteCount, int timeoutMs, std::size_t replyLimit)
{
    if (m_Socket < 0) {
        std::string address;
        int port = 0;
        {
            std::lock_guard lock(m_ParamsLock);
            address = m_Params.ipAddress;
            port = m_Params.commandPort;
        }
        const auto ansiAddress = WideToAnsi(address);
        int socket = -1;
        const int connected = ConnectWithTimeout(timeoutMs, ansiAddress.value_or(""), socket, port);
        {
            std::lock_guard lock(m_SocketLock);
            m_Socket = socket;
        }
        if (connected != 0) {
            CloseOwnedSocket();
            return -1;
        }
    }
    if (SendAll(m_RequestBuffer.data(), m_Socket, byteCount, timeoutMs) != 0) {
        CloseOwnedSocket();
        return -1;
    }
    return ReadReply(timeoutMs, replyLimit) == 0 ? 0 : -1;
}

int CCommandChannel::ReadReply(int timeoutMs, std::size_t replyLimit)
{
    std::size_t count = 0;
    const int head = ReceiveAll(m_ReplyBuffer.data(), m_Socket, count, sizeof(REPLY_HEAD), timeoutMs);
    if (head != 0 || count < sizeof(REPLY_HEAD)) {
        m_ReplyByteCount = count;
        CloseOwnedSocket();
        return -1;
    }
    std::memcpy(&m_ReplyHead, m_ReplyBuffer.data(), sizeof m_ReplyHead);
    const std::uint32_t length = m_ReplyHead.header.length;
    if (m_ReplyHead.header.magic != kFrameMagic) {
        CloseOwnedSocket();
        return -1;
    }
    if (length == 0) {
        m_ReplyByteCount = sizeof(FRAME_HEADER);
        return 0;
    }
    // Nothing from the machine is read beyond what the request can take.
    if (length > std::min(replyLimit, kBufferSize)) {
        m_ReplyByteCount = count;
        CloseOwnedSocket();
        return -1;
    }
    std::size_t received = 0;
    const int data = ReceiveAll(m_ReplyBuffer.data(), m_Socket, received, length, timeoutMs);
    if (data != 0 || received < length) {
        m_ReplyByteCount = count + received;
        CloseOwnedSocket();
        return -1000;
    }
    m_ReplyByteCount = length + sizeof(FRAME_HEADER);
    return 0;
}

std::size_t CCommandChannel::ReplyDataLength() const
{
    return m_ReplyByteCount > sizeof(FRAME_HEADER) ? m_ReplyHead.header.length : 0;
}

// Copies reply data out; -1 when the reply carried fewer bytes than asked
// for, so nothing of an earlier reply passes for this one.
int CCommandChannel::CopyReply(void* out, std::size_t size) const
{
    if (ReplyDataLength() < size)
        return -1;
    std::memcpy(out, m_ReplyBuffer.data(), size);
    return 0;
}

void CCommandChannel::CloseOwnedSocket()
{
    std::lock_guard lock(m_SocketLock);
    CloseSocket(m_Socket);
}

void CCommandChannel::CloseConnection()
{
    {
        std::lock_guard lock(m_SocketLock);
        ShutdownSocket(m_Socket);
    }
    if (m_Mutex.try_lock()) {
        CloseOwnedSocket();
        m_Mutex.unlock();
    }
    m_Connected = false;
    NotifyState(false);
}

// ---- requests ----------------------------------------------------------

int CCommandChannel::UploadCisParameters(const CIS_PARAMETERS& block)
{
    return Request(kCisParameters, &block, sizeof block, kDefaultTimeoutMs);
}

int CCommandChannel::ReadCisParameters(CIS_PARAMETERS& block)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kCisParameters, nullptr, 0, kDefaultTimeoutMs, sizeof block) < 0)
        return -1;
    return CopyReply(&block, sizeof block);
}

int CCommandChannel::CaptureCisImage(std::int32_t selector, const CIS_PARAMETERS& block,
                                     std::span<std::uint8_t> out, std::size_t& outSize)
{
    std::lock_guard lock(m_Mutex);
    SetCaptureSelector(selector);
    const auto length = static_cast<std::uint32_t>(sizeof block + (selector >= 0 ? sizeof selector : 0));
    if (Request(kCaptureCisImage, &block, length, kCaptureTimeoutMs) < 0)
        return -1;
    if (Request(kCaptureCisImage, &block, 0, kCaptureTimeoutMs, out.size()) < 0)
        return -1;
    outSize = ReplyDataLength();
    std::memcpy(out.data(), m_ReplyBuffer.data(), outSize);
    return 0;
}

int CCommandChannel::LightCycle() { return Request(kLightCycle, nullptr, 0, kDefaultTimeoutMs); }

int CCommandChannel::LightWhite() { return Request(kLightWhite, nullptr, 0, kDefaultTimeoutMs); }

int CCommandChannel::LightStop() { return Request(kLightStop, nullptr, 0, kDefaultTimeoutMs); }

int CCommandChannel::LightOn(std::uint16_t side, std::uint16_t colour)
{
    const std::array<std::uint16_t, 2> words{side, colour};
    return Request(kLightOn, words.data(), sizeof words, kDefaultTimeoutMs);
}

int CCommandChannel::LightOff(std::uint16_t side, std::uint16_t colour)
{
    // The machine takes 0x0317 as a bare header; the words are laid out but
    // not sent.
    const std::array<std::uint16_t, 2> words{side, colour};
    return Request(kLightOff, words.data(), 0, kDefaultTimeoutMs);
}

int CCommandChannel::SendLinkNotify()
{
    const std::uint32_t one = 1;
    return Request(kLinkNotify, &one, sizeof one, kDefaultTimeoutMs);
}

int CCommandChannel::SendStatus(const DATA_REQUEST& request)
{
    return Request(kStatus, &request, sizeof request, kDefaultTimeoutMs);
}

int CCommandChannel::ReadNetSettings(NET_SETTINGS& settings)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kReadNetSettings, nullptr, 0, kDefaultTimeoutMs, sizeof settings) < 0)
        return -1;
    return CopyReply(&settings, sizeof settings);
}

int CCommandChannel::WriteNetSettings(const NET_SETTINGS& settings)
{
    return Request(kWriteNetSettings, &settings, sizeof settings, kDefaultTimeoutMs);
}

int CCommandChannel::ReadSerialNumber(std::string& text)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kReadSerialNumber, nullptr, 0, kSerialNumberTimeoutMs, kSerialNumberReplySize) < 0)
        return -1;
    std::array<char, kSerialNumberReplySize> bytes{};
    if (CopyReply(bytes.data(), bytes.size()) != 0)
        return -1;  // no serial number in the reply
    std::uint32_t first = 0;
    std::memcpy(&first, bytes.data(), sizeof first);
    if (first == kFrameMagic)
        return -1;
    text = AnsiToWide(std::string_view(bytes.data(), bytes.size()));
    return 0;
}

int CCommandChannel::SetMachineTime(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                                    std::uint16_t hour, std::uint16_t minute, std::uint16_t second)
{
    const std::array<std::uint16_t, 6> words{year, month, day, hour, minute, second};
    return Request(kSetMachineTime, words.data(), sizeof words, kDefaultTimeoutMs);
}

int CCommandChannel::ReadSettingsBlock(MACHINE_SETTINGS& block)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kReadSettings, nullptr, 0, kDefaultTimeoutMs, sizeof block) < 0)
        return -1;
    return CopyReply(&block, sizeof block);
}

int CCommandChannel::WriteSettingsBlock(const MACHINE_SETTINGS& block)
{
    std::lock_guard lock(m_Mutex);
    const int result = Request(kWriteSettings, &block, sizeof block, kDefaultTimeoutMs);
    if (result < 0)
        return result;
    return static_cast<std::int32_t>(m_ReplyHead.status);
}

int CCommandChannel::WriteBlacklist(const std::vector<std::string>& list)
{
    if (list.empty())
        return 0;
    const std::size_t blockSize = sizeof(SERIAL_LIST_HEAD) + kSerialEntrySize * list.size();
    if (blockSize > kBufferSize - sizeof(FRAME_HEADER))
        return -1;
    std::vector<std::uint8_t> block(blockSize, 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Whole 8-bit characters only: a text that needs more than 15 bytes
        // would lose its end or half a character.
        auto* entry = reinterpret_cast<char*>(block.data() + sizeof(SERIAL_LIST_HEAD) + kSerialEntrySize * i);
        if (WideToAnsi(list[i], std::span<char>(entry, kSerialEntrySize)) < 0)
            return -2;
    }
    SERIAL_LIST_HEAD head;
    head.count = static_cast<std::uint32_t>(list.size());
    head.size = static_cast<std::uint32_t>(blockSize - kMd5Size);
    std::memcpy(block.data(), &head, sizeof head);
    Md5Digest(std::span<std::uint8_t, kMd5Size>(block.data(), kMd5Size), block.data() + kMd5Size,
              blockSize - kMd5Size);
    return Request(kWriteBlacklist, block.data(), static_cast<std::uint32_t>(blockSize), kDefaultTimeoutMs) < 0
               ? -1
               : 0;
}

int CCommandChannel::ReadBlacklist(std::vector<std::string>& list, int& count)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kReadBlacklist, nullptr, 0, kDefaultTimeoutMs) < 0)
        return -1;
    const std::size_t length = ReplyDataLength();
    if (length < sizeof(SERIAL_LIST_HEAD))
        return -4;
    const std::uint8_t* block = m_ReplyBuffer.data();
    std::array<std::uint8_t, kMd5Size> digest{};
    Md5Digest(digest, block + kMd5Size, length - kMd5Size);
    if (std::memcmp(digest.data(), block, kMd5Size) != 0)
        return -2;
    SERIAL_LIST_HEAD head;
    std::memcpy(&head, block, sizeof head);
    if (head.version != kSerialListVersion)
        return -3;
    const std::uint64_t listEnd = std::uint64_t{head.entryOffset} + kSerialEntrySize * std::uint64_t{head.count};
    // The entries must lie inside what actually came.
    if (head.size != listEnd || kMd5Size + listEnd > length || head.count > INT32_MAX)
        return -4;
    std::vector<std::string> entries;
    entries.reserve(head.count);
    for (std::uint32_t i = 0; i < head.count; ++i) {
        const auto* entry = reinterpret_cast<const char*>(block + kMd5Size + head.entryOffset + kSerialEntrySize * i);
        entries.push_back(AnsiToWide(std::string_view(entry, kMaxSerialText)));
    }
    list.insert(list.end(), entries.begin(), entries.end());
    count = static_cast<int>(head.count);
    return 0;
}

int CCommandChannel::SendImage(std::uint16_t code, std::span<const std::uint8_t> image, int timeoutMs,
                               int failure)
{
    if (image.size() > kBufferSize - sizeof(FRAME_HEADER) - kMd5Size)
        return failure;
    std::vector<std::uint8_t> payload(kMd5Size + image.size());
    Md5Digest(std::span<std::uint8_t, kMd5Size>(payload.data(), kMd5Size), image.data(), image.size());
    std::copy(image.begin(), image.end(), payload.begin() + kMd5Size);
    std::lock_guard lock(m_Mutex);
    if (Request(code, payload.data(), static_cast<std::uint32_t>(payload.size()), timeoutMs) < 0)
        return failure;
    return static_cast<std::int8_t>(m_ReplyHead.status & 0xFF);
}

int CCommandChannel::SendOldDspImage(std::span<const std::uint8_t> image)
{
    return SendImage(kOldDspImage, image, kImageTimeoutMs, -3);
}

int CCommandChannel::SendOldFpgaImage(std::span<const std::uint8_t> image)
{
    return SendImage(kOldFpgaImage, image, kCaptureTimeoutMs, -6);
}

int CCommandChannel::SendDspImage(std::span<const std::uint8_t> image)
{
    return SendImage(kDspImage, image, kImageTimeoutMs, -3);
}

int CCommandChannel::SendFpgaImage(std::span<const std::uint8_t> image)
{
    return SendImage(kFpgaImage, image, kCaptureTimeoutMs, -6);
}

int CCommandChannel::QueryArmUpgrade(std::uint32_t& state, std::array<std::uint8_t, 3>& bytes)
{
    std::lock_guard lock(m_Mutex);
    const int result = Request(kQueryArmUpgrade, nullptr, 0, kDefaultTimeoutMs);
    std::memcpy(&state, m_ReplyBuffer.data(), sizeof state);
    std::memcpy(bytes.data(), m_ReplyBuffer.data() + 4, bytes.size());
    return result;
}

int CCommandChannel::ReadVersionBlock(std::span<std::uint8_t> out, std::size_t& size)
{
    if (out.size() < kVersionBlockSize)
        return -1;
    std::lock_guard lock(m_Mutex);
    if (Request(kReadVersionBlock, nullptr, 0, kDefaultTimeoutMs, kVersionBlockSize) < 0)
        return -1;
    if (CopyReply(out.data(), kVersionBlockSize) != 0)
        return -1;
    size = kVersionBlockSize;
    return 0;
}

int CCommandChannel::SendArmProgram(std::span<const std::uint8_t> program)
{
    if (program.size() > kBufferSize - sizeof(FRAME_HEADER))
        return -1;
    return Request(kArmProgram, program.data(), static_cast<std::uint32_t>(program.size()), kCaptureTimeoutMs);
}

int CCommandChannel::EndUpgrade() { return Request(kEndUpgrade, nullptr, 0, kDefaultTimeoutMs); }

int CCommandChannel::SendArmHeader(std::span<const std::uint8_t, kArmHeaderSize> header)
{
    return Request(kArmHeader, header.data(), kArmHeaderSize, kDefaultTimeoutMs);
}

int CCommandChannel::EnterArmUpgrade() { return Request(kEnterArmUpgrade, nullptr, 0, kDefaultTimeoutMs); }

int CCommandChannel::UpgradeHandshake(std::array<std::uint32_t, kUpgradeVersionWords>& versions)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kUpgradeHandshake, nullptr, 0, kDefaultTimeoutMs, sizeof versions) < 0)
        return -1;
    return CopyReply(versions.data(), sizeof versions);
}

int CCommandChannel::SetPotentiometers(const POTENTIOMETER_BLOCK& block)
{
    return Request(kSetPotentiometers, &block, sizeof block, kDefaultTimeoutMs);
}

int CCommandChannel::ReadMachineState(MACHINE_STATE& state)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kReadMachineState, nullptr, 0, kDefaultTimeoutMs, sizeof state) < 0)
        return -1;
    return CopyReply(&state, sizeof state);
}

int CCommandChannel::StartRheostatDebug()
{
    const std::uint32_t on = 1;
    return Request(kRheostatDebug, &on, sizeof on, kDefaultTimeoutMs);
}

int CCommandChannel::StopRheostatDebug()
{
    const std::uint32_t off = 0;
    return Request(kRheostatDebug, &off, sizeof off, kDefaultTimeoutMs);
}

int CCommandChannel::SaveToFlash() { return Request(kSaveToFlash, nullptr, 0, kDefaultTimeoutMs); }

int CCommandChannel::ReloadFromFlash() { return Request(kReloadFromFlash, nullptr, 0, kDefaultTimeoutMs); }

int CCommandChannel::TapeLearning(std::array<std::uint32_t, kTapeLearningWords>& words)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kTapeLearning, nullptr, 0, kLearningTimeoutMs, sizeof words) < 0)
        return -1;
    return CopyReply(words.data(), sizeof words);
}

int CCommandChannel::AdaptiveLearning(std::array<std::uint8_t, kAdaptiveLearningSize>& out)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kAdaptiveLearning, nullptr, 0, kLearningTimeoutMs, out.size()) < 0)
        return -1;
    return CopyReply(out.data(), out.size());
}

int CCommandChannel::ReadDeviceStatus(DEVICE_STATUS& status)
{
    std::lock_guard lock(m_Mutex);
    if (Request(kReadDeviceStatus, nullptr, 0, kDefaultTimeoutMs, sizeof status) < 0)
        return -1;
    return CopyReply(&status, sizeof status);
}

// ---- threads -----------------------------------------------------------

void CCommandChannel::NotifyState(bool connected)
{
    StateCallback callback;
    {
        std::lock_guard lock(m_CallbackLock);
        callback = m_StateCallback;
    }
    if (callback)
        callback(connected);
}

bool CCommandChannel::NetworkAlive()
{
    NetworkProbe probe;
    {
        std::lock_guard lock(m_CallbackLock);
        probe = m_NetworkProbe;
    }
    if (probe)
        return probe();
    std::string address;
    {
        std::lock_guard lock(m_ParamsLock);
        address = m_Params.ipAddress;
    }
    return IsNetworkAlive(address);
}

void CCommandChannel::Start()
{
    Stop();
    m_Run.Set();
    m_LinkMonitor = std::thread(&CCommandChannel::LinkMonitorThread, this);
    m_KeepAlive = std::thread(&CCommandChannel::KeepAliveThread, this);
}

void CCommandChannel::Stop()
{
    m_Run.Clear();
    // The keep-alive first, so that the monitor's closing "not connected" is
    // the last state reported.
    JoinThread(m_KeepAlive);
    JoinThread(m_LinkMonitor);
}

void CCommandChannel::KeepAliveThread()
{
    while (m_Run.IsSet()) {
        if (!m_KeepAlivePaused && !m_NetworkDown) {
            int result = -1;
            {
                std::lock_guard lock(m_Mutex);
                result = Request(kStatus, &m_DataRequest, sizeof m_DataRequest, kDefaultTimeoutMs);
            }
            m_Connected = result >= 0;
            NotifyState(result >= 0);
        }
        m_Run.SleepFor(std::chrono::milliseconds(kKeepAlivePeriodMs));
    }
    m_Connected = false;
}

void CCommandChannel::LinkMonitorThread()
{
    while (m_Run.IsSet()) {
        if (NetworkAlive()) {
            m_NetworkDown = false;
        } else {
            m_NetworkDown = true;
            m_Connected = false;
            NotifyState(false);
        }
        m_Run.SleepFor(std::chrono::milliseconds(kLinkMonitorPeriodMs));
    }
    NotifyState(false);
}

}  // namespace ostrevan
