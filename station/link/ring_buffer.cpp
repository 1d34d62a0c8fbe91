#include "ring_buffer.h"

#include <algorithm>
#include <cstring>

namespace ostrevan {

CRingBuffer::CRingBuffer(int capacity, int window, std::uint8_t fill)
{
    SetCapacity(capacity, fill);
    SetWindow(window);
}

void CRingBuffer::SetCapacity(int capacity, std::uint8_t fill)
{
    std::lock_guard lock(m_Mutex);
    m_Capacity = std::max(capacity, 0);
    m_Buffer.assign(static_cast<std::size_t>(m_Capacity), fill);
    m_Buffer.shrink_to_fit();
    m_WriteCounter = m_ReadCounter = 0;
    m_Unread = 0;
}

void CRingBuffer::SetWindow(int window)
{
    std::lock_guard lock(m_Mutex);
    m_Window = std::max(window, 0);
    m_WindowBuffer.assign(2 * static_cast<std::size_t>(m_Window), 0);
    m_WindowBuffer.shrink_to_fit();
}

void CRingBuffer::Clear(std::uint8_t fill)
{
    std::lock_guard lock(m_Mutex);
    std::fill(m_Buffer.begin(), m_Buffer.end(), fill);
    m_WriteCounter = m_ReadCounter = 0;
    m_Unread = 0;
}

int CRingBuffer::Unread() const
{
    std::lock_guard lock(m_Mutex);
    return m_Unread;
}

int CRingBuffer::Put(const std::uint8_t* source, int n)
{
    if (m_Buffer.empty() || n < 1)
        return -1;
    std::uint64_t writeCounter = 0;
    {
        std::lock_guard lock(m_Mutex);
        if (static_cast<std::int64_t>(m_Unread) + n >= m_Capacity)
            return -2;
        writeCounter = m_WriteCounter;
    }
    // Only this writer moves the write counter, and the bytes it copies over
    // have been consumed: the copy needs no lock.
    const auto capacity = static_cast<std::size_t>(m_Capacity);
    const auto position = static_cast<std::size_t>(writeCounter % capacity);
    const auto count = static_cast<std::size_t>(n);
    const std::size_t first = std::min(count, capacity - position);
    std::memcpy(m_Buffer.data() + position, source, first);
    if (first < count)
        std::memcpy(m_Buffer.data(), source + first, count - first);

    std::lock_guard lock(m_Mutex);
    m_WriteCounter += count;
    m_Unread += n;
    return 0;
}

int CRingBuffer::Reserve(std::uint8_t** bytes, int n)
{
    if (m_Buffer.empty() || n < 1)
        return 0;
    std::uint64_t writeCounter = 0;
    int free = 0;
    {
        std::lock_guard lock(m_Mutex);
        free = m_Capacity - 1 - m_Unread;
        writeCounter = m_WriteCounter;
    }
    const auto position = static_cast<std::size_t>(writeCounter % static_cast<std::uint64_t>(m_Capacity));
    const int untilEnd = m_Capacity - static_cast<int>(position);
    *bytes = m_Buffer.data() + position;
    return std::max(0, std::min({n, free, untilEnd}));
}

void CRingBuffer::Commit(int n)
{
    std::lock_guard lock(m_Mutex);
    if (n > 0 && m_Unread + n < m_Capacity) {
        m_WriteCounter += static_cast<std::uint64_t>(n);
        m_Unread += n;
    }
}

int CRingBuffer::Get(const std::uint8_t** bytes)
{
    std::uint64_t readCounter = 0;
    int n = 0;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Unread <= 0)
            return -1;
        n = std::min(m_Unread, m_Window);
        readCounter = m_ReadCounter;
    }
    *bytes = RunAt(readCounter, n);
    return n;
}

int CRingBuffer::Peek(const std::uint8_t** bytes, int n)
{
    std::uint64_t readCounter = 0;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Buffer.empty() || n < 0 || m_Unread < n || n > 2 * m_Window)
            return -1;
        readCounter = m_ReadCounter;
    }
    *bytes = RunAt(readCounter, n);
    return 0;
}

void CRingBuffer::Consume(int n)
{
    std::lock_guard lock(m_Mutex);
    if (n > 0 && n <= m_Unread) {
        m_Unread -= n;
        m_ReadCounter += static_cast<std::uint64_t>(n);
    }
}

// The n unread bytes from readCounter on, in one piece: in place, or copied
// into the window buffer when they wrap.
const std::uint8_t* CRingBuffer::RunAt(std::uint64_t readCounter, int n)
{
    const auto capacity = static_cast<std::size_t>(m_Capacity);
    const auto position = static_cast<std::size_t>(readCounter % capacity);
    const auto count = static_cast<std::size_t>(n);
    if (position + count <= capacity)
        return m_Buffer.data() + position;
    const std::size_t tail = capacity - position;
    std::memcpy(m_WindowBuffer.data(), m_Buffer.data() + position, tail);
    std::memcpy(m_WindowBuffer.data() + tail, m_Buffer.data(), count - tail);
    return m_WindowBuffer.data();
}

}  // namespace ostrevan
