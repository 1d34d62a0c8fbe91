#pragma once

// The TCP connection on which the machine pushes what it measures while notes
// run: note results, waveforms, the end of a batch, serial-number and CIS
// images, and error dumps. The station never sends on it. A receiver thread
// moves bytes from the socket into a 64 MiB ring; a dispatcher thread finds
// frames in the ring and hands each to its callback; a link monitor drops
// the connection when the network goes away.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine_frames.h"
#include "network_params.h"
#include "ring_buffer.h"
#include "run_flag.h"

namespace ostrevan {

// Frame types of the data channel.
namespace data_frame {
inline constexpr std::uint16_t kNoteResult = 0x0B01;
inline constexpr std::uint16_t kWaveform = 0x0B02;
inline constexpr std::uint16_t kWorkEnd = 0x0B03;
inline constexpr std::uint16_t kSerialImage = 0x0B04;
inline constexpr std::uint16_t kFirstCisImage = 0x0B05;  // 0x0B05-0x0B0C: Y on odd, U on even types
inline constexpr std::uint16_t kLastCisImage = 0x0B0C;
inline constexpr std::uint16_t kFullImageA = 0x0B0D;
inline constexpr std::uint16_t kFullImageB = 0x0B0E;
inline constexpr std::uint16_t kKvxErrorDump = 0x0B30;
inline constexpr std::uint16_t kImageErrorDump = 0x0B31;
}  // namespace data_frame

inline constexpr std::size_t kNoteResultSize = sizeof(NOTE_RESULT);
// Note index, height, width, a word the station does not read, the scale.
inline constexpr std::size_t kImageHeadSize = 20;

// A serial-number image is a one-bit image packed in columns: after a
// 10-byte head, one little-endian 32-bit word per column of the row rounded
// up to a multiple of 8, bit y of a word being row y.
inline constexpr std::size_t kSerialColumnWordsAt = 10;
inline constexpr std::uint32_t kSerialImageMaxRows = 32;
constexpr std::uint64_t SerialImageRowLength(std::uint64_t width)
{
    return (width + 7) / 8 * 8;
}
// The bytes a serial-number record of the given width takes.
constexpr std::uint64_t SerialImageRecordSize(std::uint64_t width)
{
    return kSerialColumnWordsAt + 4 * SerialImageRowLength(width);
}

class CDataChannel {
public:
    static constexpr int kRingCapacity = 0x4000000;
    static constexpr int kRingWindow = 0x300000;
    // The largest frame the dispatcher can see whole: twice the window.
    static constexpr std::size_t kLargestFrame = 2 * static_cast<std::size_t>(kRingWindow);
    static constexpr int kDefaultNoteLimit = 200;

    using StateCallback = std::function<void(bool connected)>;
    // payload, payload length
    using PayloadCallback = std::function<void(const std::uint8_t* payload, std::size_t length)>;
    // index, pixels, pixel byte count, width, height, frame type, scale
    using SerialImageCallback = std::function<void(int index, const std::uint8_t* pixels, std::size_t pixelBytes,
                                                   int width, int height, int frameType, float scale)>;
    // index, pixels, width, height, frame type, scale
    using ImageCallback = std::function<void(int index, const std::uint8_t* pixels, int width, int height,
                                             int frameType, float scale)>;
    using NetworkProbe = std::function<bool()>;

    CDataChannel();
    ~CDataChannel();
    CDataChannel(const CDataChannel&) = delete;
    CDataChannel& operator=(const CDataChannel&) = delete;

    int SetParams(const NETWORK_PARAMS& params);
    // Frames whose note index is not below the limit are dropped.
    void SetNoteLimit(int limit) { m_NoteLimit = limit; }
    int NoteLimit() const { return m_NoteLimit; }
    // Whether any network is alive; IsNetworkAlive for the machine's address
    // unless replaced.
    void SetNetworkProbe(NetworkProbe probe);

    // The callbacks are installed before Start; they run on the dispatcher
    // thread (the state callback on the receiver and link monitor) and the
    // pointers they receive are valid only during the call.
    void SetStateCallback(StateCallback callback) { m_OnState = std::move(callback); }
    void SetNoteCallback(PayloadCallback callback) { m_OnNote = std::move(callback); }
    void SetWaveCallback(PayloadCallback callback) { m_OnWave = std::move(callback); }
    void SetWorkEndCallback(PayloadCallback callback) { m_OnWorkEnd = std::move(callback); }
    void SetSerialImageCallback(SerialImageCallback callback) { m_OnSerialImage = std::move(callback); }
    void SetCisImageYCallback(ImageCallback callback) { m_OnCisImageY = std::move(callback); }
    void SetCisImageUCallback(ImageCallback callback) { m_OnCisImageU = std::move(callback); }
    void SetFullImageCallback(ImageCallback callback) { m_OnFullImage = std::move(callback); }

    // Sets the run flag and starts the three threads.
    void Start();
    // The stop protocol for the receiver, the dispatcher and the link
    // monitor, in this order.
    void Stop();
    // Drops the connection and reports it down; the receiver (the socket's
    // owner) closes it and connects again.
    void CloseConnection();

    bool IsConnected() const { return m_Connected; }

    // Each checks the payload and the note index and calls its slot: 0, or
    // -1 when the frame was dropped. A CIS or full image's payload holds its
    // width x height pixels, a serial-number image's the column words of its
    // width.
    int DeliverCisImageY(const std::uint8_t* payload, std::size_t length, int frameType);
    int DeliverCisImageU(const std::uint8_t* payload, std::size_t length, int frameType);
    int DeliverFullImage(const std::uint8_t* payload, std::size_t length, int frameType);
    int DeliverSerialImage(const std::uint8_t* payload, std::size_t length, int frameType);
    // Writes the dump to <base>/ErrorData/<yymmdd>/KVXERR_hhmmss_nnn.res
    // (IMGERR_ for image dumps): 0, or -1 when nothing could be written.
    int SaveErrorData(const std::uint8_t* payload, std::size_t length, int frameType);

    // What the dispatcher has seen, for the curious (tests, benchmarks).
    struct Counters {
        std::uint64_t frames = 0;         // frames taken from the ring
        std::uint64_t dropped = 0;        // frames refused for their index or size
        std::uint64_t skippedBytes = 0;   // bytes skipped looking for a frame
        std::uint64_t flushedBytes = 0;   // bytes of frames cut off by a lost connection
        int highestRingFill = 0;          // the most bytes the ring held unread
    };
    Counters GetCounters() const;

private:
    void ReceiverThread();
    void DispatcherThread();
    void LinkMonitorThread();
    bool Connect();
    void Disconnect();
    void NoteRingFill();
    bool DispatchNext();
    void FlushAfterConnectionEnded();
    bool WaitForFlush();
    void Dispatch(const FRAME_HEADER& header, const std::uint8_t* payload);
    int DeliverImage(const ImageCallback& slot, const std::uint8_t* payload, std::size_t length, int frameType);
    bool IndexBelowLimit(std::int64_t index) const;
    void NotifyState(bool connected);
    bool NetworkAlive();

    std::thread m_Receiver;
    std::thread m_Dispatcher;
    std::thread m_LinkMonitor;
    NETWORK_PARAMS m_Params;
    std::mutex m_ParamsLock;  // also guards the network probe
    int m_Socket = -1;         // closed by the receiver only, under the lock
    std::mutex m_SocketLock;
    RunFlag m_Run;
    std::atomic<bool> m_ReceiverRunning{false};
    std::atomic<bool> m_DispatcherRunning{false};
    std::atomic<bool> m_MonitorRunning{false};
    std::atomic<bool> m_DropRequested{false};
    // Set by the receiver after a connection ended: the dispatcher passes on
    // the frames that are whole and throws away the rest before the next
    // connection's bytes go in after it.
    std::atomic<bool> m_FlushRequested{false};
    FRAME_HEADER m_LastHeader;
    std::atomic<int> m_NoteLimit{kDefaultNoteLimit};
    std::atomic<bool> m_Connected{false};
    CRingBuffer m_Ring;

    StateCallback m_OnState;
    std::mutex m_StateLock;
    PayloadCallback m_OnNote;
    PayloadCallback m_OnWave;
    PayloadCallback m_OnWorkEnd;
    SerialImageCallback m_OnSerialImage;
    ImageCallback m_OnCisImageY;
    ImageCallback m_OnCisImageU;
    ImageCallback m_OnFullImage;
    NetworkProbe m_NetworkProbe;

    mutable std::mutex m_CountersLock;
    Counters m_Counters;
};

}  // namespace ostrevan
