#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace ostrevan {

// The station's byte FIFO: one writer thread and one reader thread. The
// writer copies outside the mutex and then moves the counters under it; the
// reader looks at unread bytes in place and consumes them when done. Runs
// that wrap around the end of the storage are handed out in one piece from
// the window buffer. Holds at most capacity - 1 bytes.
class CRingBuffer {
public:
    CRingBuffer() = default;
    CRingBuffer(int capacity, int window, std::uint8_t fill);
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Both drop what is stored and start the counters afresh; not while a
    // writer or reader is at work.
    void SetCapacity(int capacity, std::uint8_t fill);
    void SetWindow(int window);

    // -1 when there is no storage or n < 1; -2 when unread + n would reach
    // the capacity (nothing stored); else 0.
    int Put(const std::uint8_t* source, int n);
    // For a writer that fills the storage in place (a socket receiving into
    // it): points at the free bytes that follow the last written one without
    // wrapping and gives their number, at most n; 0 when the ring is full.
    int Reserve(std::uint8_t** bytes, int n);
    // Makes n bytes written at the Reserve pointer unread (n up to what
    // Reserve gave).
    void Commit(int n);
    // Points at min(unread, window) unread bytes and gives their number;
    // -1 when nothing is unread. Consumes nothing.
    int Get(const std::uint8_t** bytes);
    // Points at exactly n unread bytes and gives 0; -1 when fewer than n are
    // unread, n < 0 or n > 2 x window. Consumes nothing.
    int Peek(const std::uint8_t** bytes, int n);
    // Consumes n bytes when 0 < n <= unread; otherwise nothing.
    void Consume(int n);

    // Forgets every byte and starts the counters afresh, storage filled with
    // fill. The caller keeps the writer away meanwhile.
    void Clear(std::uint8_t fill);

    int Unread() const;
    int Capacity() const { return m_Capacity; }
    int Window() const { return m_Window; }

private:
    const std::uint8_t* RunAt(std::uint64_t readCounter, int n);

    std::vector<std::uint8_t> m_Buffer;
    std::vector<std::uint8_t> m_WindowBuffer;
    int m_Capacity = 0;
    std::uint64_t m_WriteCounter = 0;
    std::uint64_t m_ReadCounter = 0;
    int m_Window = 0;
    int m_Unread = 0;
    mutable std::mutex m_Mutex;
};

}  // namespace ostrevan
