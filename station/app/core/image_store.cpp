#include "image_store.h"

#include <algorithm>
#include <new>

namespace ostrevan {

bool CImageStore::Prepare(std::size_t slotCount, std::size_t width, std::size_t height)
{
    std::lock_guard lock(m_Lock);
    m_Slots.reset();
    m_Records.clear();
    m_SlotCount = 0;
    m_SlotSize = 0;
    m_SlotHeight = 0;
    if (slotCount > kMaxImageSlots)
        return false;
    m_Slots.reset(new (std::nothrow) std::uint8_t[slotCount * width * height]);
    if (!m_Slots)
        return false;
    m_SlotCount = slotCount;
    m_SlotSize = width * height;
    m_SlotHeight = height;
    return true;
}

bool CImageStore::Store(const IMAGE_RECORD& record, std::span<const std::uint8_t> pixels)
{
    std::lock_guard lock(m_Lock);
    const std::size_t size = std::size_t{record.width} * record.height;
    // An image larger than its slot is dropped, never copied.
    if (record.index >= m_SlotCount || record.height > m_SlotHeight || size > m_SlotSize || pixels.size() < size)
        return false;
    std::uint8_t* slot = m_Slots.get() + std::size_t{record.index} * m_SlotSize;
    std::copy_n(pixels.begin(), size, slot);
    IMAGE_RECORD stored = record;
    stored.pixels = slot;
    // A later image of the note (its other side, or the image of a
    // placeholder) fills the same slot, so its record describes it from now.
    if (record.index < m_Records.size()) {
        m_Records[record.index] = stored;
        return true;
    }
    for (auto missing = static_cast<std::uint32_t>(m_Records.size()); missing < record.index; ++missing)
        m_Records.push_back({missing, record.side, record.width, record.height, record.frameType, nullptr, 0});
    m_Records.push_back(stored);
    return true;
}

void CImageStore::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Records.clear();
}

std::size_t CImageStore::RecordCount() const
{
    std::lock_guard lock(m_Lock);
    return m_Records.size();
}

std::optional<IMAGE_RECORD> CImageStore::Record(std::size_t index) const
{
    std::lock_guard lock(m_Lock);
    if (index >= m_Records.size())
        return std::nullopt;
    return m_Records[index];
}

}  // namespace ostrevan
