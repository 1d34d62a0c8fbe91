#include "data_channel.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "station_folders.h"
#include "tcp_socket.h"

namespace ostrevan {

namespace {

using namespace std::chrono_literals;

constexpr int kConnectTimeoutMs = 500;
constexpr auto kConnectRetryPause = 500ms;
// Slices of the receiver's wait for data, so that a stop or a drop is seen
// at once.
constexpr int kReadableWaitSliceMs = 100;
constexpr auto kDispatcherIdle = 1ms;
constexpr auto kRingFullPause = 1ms;
constexpr auto kLinkMonitorPeriod = 5ms;
// What one receive takes at most.
constexpr int kReceiveChunk = 256 * 1024;

// Best effort: the receiver and the dispatcher run before the window; a
// process without the right to raise its priority keeps the normal one.
void RaiseThreadPriority(int niceValue)
{
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceValue);
}

std::uint32_t U32At(const std::uint8_t* bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

float F32At(const std::uint8_t* bytes, std::size_t offset)
{
    float value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

}  // namespace

CDataChannel::CDataChannel()
    : m_Ring(kRingCapacity, kRingWindow, 0)
{
    InitWinsock();
}

CDataChannel::~CDataChannel()
{
    Stop();
}

int CDataChannel::SetParams(const NETWORK_PARAMS& params)
{
    std::lock_guard lock(m_ParamsLock);
    m_Params = params;
    return 0;
}

void CDataChannel::SetNetworkProbe(NetworkProbe probe)
{
    std::lock_guard lock(m_ParamsLock);
    m_NetworkProbe = std::move(probe);
}

void CDataChannel::Start()
{
    m_Run.Set();
    StartThreadUnlessRunning(m_Receiver, m_ReceiverRunning, [this] { ReceiverThread(); });
    StartThreadUnlessRunning(m_Dispatcher, m_DispatcherRunning, [this] { DispatcherThread(); });
    StartThreadUnlessRunning(m_LinkMonitor, m_MonitorRunning, [this] { LinkMonitorThread(); });
}

void CDataChannel::Stop()
{
    m_Run.Clear();
    {
        std::lock_guard lock(m_SocketLock);
        ShutdownSocket(m_Socket);
    }
    JoinThread(m_Receiver);
    JoinThread(m_Dispatcher);
    JoinThread(m_LinkMonitor);
}

void CDataChannel::CloseConnection()
{
    // Down first: the receiver may connect again as soon as it is woken.
    if (m_Connected.exchange(false))
        NotifyState(false);
    m_DropRequested = true;
    std::lock_guard lock(m_SocketLock);
    ShutdownSocket(m_Socket);
}

CDataChannel::Counters CDataChannel::GetCounters() const
{
    std::lock_guard lock(m_CountersLock);
    return m_Counters;
}

void CDataChannel::NotifyState(bool connected)
{
    std::lock_guard lock(m_StateLock);
    if (m_OnState)
        m_OnState(connected);
}

bool CDataChannel::NetworkAlive()
{
    std::string address;
    NetworkProbe probe;
    {
        std::lock_guard lock(m_ParamsLock);
        address = m_Params.ipAddress;
        probe = m_NetworkProbe;
    }
    return probe ? probe() : IsNetworkAlive(address);
}

// --- Receiver ---------------------------------------------------------------------

bool CDataChannel::Connect()
{
    std::string address;
    int port = 0;
    {
        std::lock_guard lock(m_ParamsLock);
        address = m_Params.ipAddress;
        port = m_Params.dataPort;
    }
    int socket = -1;
    const int result = ConnectWithTimeout(kConnectTimeoutMs, address, socket, port);
    std::lock_guard lock(m_SocketLock);
    m_Socket = socket;
    if (result == 0)
        return true;
    CloseSocket(m_Socket);
    return false;
}

// Only this thread, the socket's owner, closes it.
void CDataChannel::Disconnect()
{
    {
        std::lock_guard lock(m_SocketLock);
        CloseSocket(m_Socket);
    }
    // The link monitor may have told the window already.
    if (m_Connected.exchange(false))
        NotifyState(false);
}

void CDataChannel::NoteRingFill()
{
    const int fill = m_Ring.Unread();
    std::lock_guard lock(m_CountersLock);
    if (fill > m_Counters.highestRingFill)
        m_Counters.highestRingFill = fill;
}

// Bytes of a frame that a lost connection cut off must not be taken for the
// start of what the next connection brings.
bool CDataChannel::WaitForFlush()
{
    m_FlushRequested = true;
    while (m_FlushRequested)
        if (!m_Run.SleepFor(kRingFullPause))
            return false;
    return true;
}

void CDataChannel::ReceiverThread()
{
    RaiseThreadPriority(-15);
    bool receivedSinceFlush = false;
    while (m_Run.IsSet()) {
        if (m_Socket < 0) {
            if (receivedSinceFlush && !WaitForFlush())
                break;
            receivedSinceFlush = false;
            m_DropRequested = false;
            // While the network is down a connection would only be dropped
            // again by the link monitor.
            m_Connected = NetworkAlive() && Connect();
            NotifyState(m_Connected);
            if (!m_Connected)
                m_Run.SleepFor(kConnectRetryPause);
            continue;
        }
        if (m_DropRequested) {
            m_DropRequested = false;
            Disconnect();
            continue;
        }
        pollfd wait{m_Socket, POLLIN, 0};
        const int ready = poll(&wait, 1, kReadableWaitSliceMs);
        if (ready <= 0)
            continue;
        // Straight into the ring: a full ring waits for the dispatcher, and
        // TCP then slows the machine down instead of a frame losing bytes.
        std::uint8_t* room = nullptr;
        const int free = m_Ring.Reserve(&room, kReceiveChunk);
        if (free == 0) {
            m_Run.SleepFor(kRingFullPause);
            continue;
        }
        const ssize_t got = recv(m_Socket, room, static_cast<std::size_t>(free), MSG_DONTWAIT);
        if (got > 0) {
            m_Ring.Commit(static_cast<int>(got));
            NoteRingFill();
            receivedSinceFlush = true;
        } else if (got == 0 && (m_DropRequested || !m_Run.IsSet())) {
            continue;  // our own shutdown, or Stop's
        } else if (got == 0) {
            // The machine closed the connection: connect again at once; the
            // window hears of it only when that fails.
            {
                std::lock_guard lock(m_SocketLock);
                CloseSocket(m_Socket);
            }
            if (receivedSinceFlush && !WaitForFlush())
                break;
            receivedSinceFlush = false;
            if (!NetworkAlive() || !Connect()) {
                m_Connected = false;
                NotifyState(false);
            }
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Disconnect();
        }
    }
    std::lock_guard lock(m_SocketLock);
    CloseSocket(m_Socket);
    m_Connected = false;
}

// --- Dispatcher -------------------------------------------------------------------

void CDataChannel::DispatcherThread()
{
    RaiseThreadPriority(-10);
    while (m_Run.IsSet()) {
        if (m_FlushRequested)
            FlushAfterConnectionEnded();
        else if (!DispatchNext())
            m_Run.SleepFor(kDispatcherIdle);
    }
}

// The receiver waits meanwhile, so every unread byte came on the connection
// that ended.
void CDataChannel::FlushAfterConnectionEnded()
{
    while (DispatchNext()) {
    }
    const int rest = m_Ring.Unread();
    m_Ring.Consume(rest);
    {
        std::lock_guard lock(m_CountersLock);
        m_Counters.flushedBytes += static_cast<std::uint64_t>(rest);
    }
    m_FlushRequested = false;
}

// Takes one step through the ring: false when it must wait for more bytes.
bool CDataChannel::DispatchNext()
{
    const std::uint8_t* bytes = nullptr;
    if (m_Ring.Peek(&bytes, sizeof(FRAME_HEADER)) != 0)
        return false;
    std::memcpy(&m_LastHeader, bytes, sizeof m_LastHeader);
    const std::uint64_t frameSize = sizeof(FRAME_HEADER) + static_cast<std::uint64_t>(m_LastHeader.length);
    // Not a frame, or one too large to ever be seen whole: slide on by a
    // byte and look for the next magic.
    if (m_LastHeader.magic != kFrameMagic || frameSize > kLargestFrame) {
        m_Ring.Consume(1);
        std::lock_guard lock(m_CountersLock);
        ++m_Counters.skippedBytes;
        if (m_LastHeader.magic == kFrameMagic)
            ++m_Counters.dropped;
        return true;
    }
    if (m_Ring.Peek(&bytes, static_cast<int>(frameSize)) != 0)
        return false;
    Dispatch(m_LastHeader, bytes + sizeof(FRAME_HEADER));
    m_Ring.Consume(static_cast<int>(frameSize));
    std::lock_guard lock(m_CountersLock);
    ++m_Counters.frames;
    return true;
}

bool CDataChannel::IndexBelowLimit(std::int64_t index) const
{
    return index >= 0 && index < m_NoteLimit;
}

void CDataChannel::Dispatch(const FRAME_HEADER& header, const std::uint8_t* payload)
{
    using namespace data_frame;
    const std::size_t length = header.length;
    bool delivered = true;
    switch (header.code) {
    case kNoteResult:
        delivered = length >= kNoteResultSize &&
                    IndexBelowLimit(static_cast<std::int32_t>(U32At(payload, 32) - U32At(payload, 28)));
        if (delivered && m_OnNote)
            m_OnNote(payload, length);
        break;
    case kWaveform:
        delivered = length >= 8 && IndexBelowLimit(static_cast<std::int32_t>(U32At(payload, 4)));
        if (delivered && m_OnWave)
            m_OnWave(payload, length);
        break;
    case kWorkEnd:
        if (m_OnWorkEnd)
            m_OnWorkEnd(payload, length);
        break;
    case kSerialImage:
        delivered = DeliverSerialImage(payload, length, header.code) == 0;
        break;
    case kFullImageA:
    case kFullImageB:
        delivered = DeliverFullImage(payload, length, header.code) == 0;
        break;
    case kKvxErrorDump:
    case kImageErrorDump:
        SaveErrorData(payload, length, header.code);
        break;
    default:
        if (header.code >= kFirstCisImage && header.code <= kLastCisImage)
            delivered = (header.code % 2 == 1 ? DeliverCisImageY(payload, length, header.code)
                                              : DeliverCisImageU(payload, length, header.code)) == 0;
        break;
    }
    if (!delivered) {
        std::lock_guard lock(m_CountersLock);
        ++m_Counters.dropped;
    }
}

// --- Images and dumps -------------------------------------------------------------

namespace {

struct ImageHead {
    std::int64_t index = 0;
    int width = 0;
    int height = 0;
    float scale = 0;
};

// The head of an image payload, when the payload holds it.
bool ReadImageHead(const std::uint8_t* payload, std::size_t length, ImageHead& head)
{
    if (length < kImageHeadSize)
        return false;
    const std::uint64_t height = U32At(payload, 4);
    const std::uint64_t width = U32At(payload, 8);
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return false;
    head.index = static_cast<std::int32_t>(U32At(payload, 0));
    head.width = static_cast<int>(width);
    head.height = static_cast<int>(height);
    head.scale = F32At(payload, 16);
    return true;
}

// CIS and full images: one byte per pixel, width x height of them.
bool ReadPixelImageHead(const std::uint8_t* payload, std::size_t length, ImageHead& head)
{
    return ReadImageHead(payload, length, head) &&
           static_cast<std::uint64_t>(head.width) * static_cast<std::uint64_t>(head.height) <= length - kImageHeadSize;
}

// Serial-number images: the column words of the width.
bool ReadSerialImageHead(const std::uint8_t* payload, std::size_t length, ImageHead& head)
{
    return ReadImageHead(payload, length, head) &&
           SerialImageRecordSize(static_cast<std::uint64_t>(head.width)) <= length - kImageHeadSize;
}

}  // namespace

int CDataChannel::DeliverImage(const ImageCallback& slot, const std::uint8_t* payload, std::size_t length,
                               int frameType)
{
    ImageHead head;
    if (!ReadPixelImageHead(payload, length, head) || !IndexBelowLimit(head.index))
        return -1;
    if (slot)
        slot(static_cast<int>(head.index), payload + kImageHeadSize, head.width, head.height, frameType, head.scale);
    return 0;
}

int CDataChannel::DeliverCisImageY(const std::uint8_t* payload, std::size_t length, int frameType)
{
    return DeliverImage(m_OnCisImageY, payload, length, frameType);
}

int CDataChannel::DeliverCisImageU(const std::uint8_t* payload, std::size_t length, int frameType)
{
    return DeliverImage(m_OnCisImageU, payload, length, frameType);
}

int CDataChannel::DeliverFullImage(const std::uint8_t* payload, std::size_t length, int frameType)
{
    return DeliverImage(m_OnFullImage, payload, length, frameType);
}

int CDataChannel::DeliverSerialImage(const std::uint8_t* payload, std::size_t length, int frameType)
{
    ImageHead head;
    if (!ReadSerialImageHead(payload, length, head) || !IndexBelowLimit(head.index))
        return -1;
    if (m_OnSerialImage)
        m_OnSerialImage(static_cast<int>(head.index), payload + kImageHeadSize, length - kImageHeadSize, head.width,
                        head.height, frameType, head.scale);
    return 0;
}

int CDataChannel::SaveErrorData(const std::uint8_t* payload, std::size_t length, int frameType)
{
    if (length < 4)
        return -1;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string folder;
    try {
        folder = GetBaseFolder() + "/ErrorData/" + DayFolderName(local);
    } catch (const std::exception&) {
        return -1;
    }
    if (MakeFolderTree(folder) != 0)
        return -1;
    char name[96];
    std::snprintf(name, sizeof name, "/%s_%02d%02d%02d_%03u.res",
                  frameType == data_frame::kKvxErrorDump ? "KVXERR" : "IMGERR", local.tm_hour, local.tm_min,
                  local.tm_sec, U32At(payload, 0));
    std::FILE* file = std::fopen((folder + name).c_str(), "wb");
    if (file == nullptr)
        return -1;
    const bool written = std::fwrite(payload, 1, length, file) == length;
    return std::fclose(file) == 0 && written ? 0 : -1;
}

// --- Link monitor -----------------------------------------------------------------

void CDataChannel::LinkMonitorThread()
{
    while (m_Run.SleepFor(kLinkMonitorPeriod)) {
        if (m_Connected && !NetworkAlive())
            CloseConnection();
    }
    NotifyState(false);
}

}  // namespace ostrevan
