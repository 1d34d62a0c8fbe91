#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ostrevan {

inline constexpr std::size_t kMaxImageSlots = 10000;

// One image of a note; pixels is null for a placeholder of a note whose
// image never came.
struct IMAGE_RECORD {
    std::uint32_t index = 0;
    std::uint32_t side = 0;  // 0 first side (Y), 1 second side (U)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameType = 0;
    const std::uint8_t* pixels = nullptr;
    std::uint32_t byteCount = 0;  // serial-number images only
};

// Images of a batch by note index, each in a slot allocated once. Written by
// the data channel's thread and read by the window's, so guarded by its own
// mutex.
class CImageStore {
public:
    // False (and nothing allocated) for more than 10000 slots or when the
    // memory cannot be had.
    bool Prepare(std::size_t slotCount, std::size_t width, std::size_t height);
    // False for an index not below the slot count, pixels that do not fill
    // width x height, or an image taller or larger than the slot. A note's
    // record always describes the image last stored in its slot.
    bool Store(const IMAGE_RECORD& record, std::span<const std::uint8_t> pixels);
    void Clear();
    std::size_t RecordCount() const;
    // A copy of the record; its pixels stay valid until the next Prepare.
    std::optional<IMAGE_RECORD> Record(std::size_t index) const;

private:
    mutable std::mutex m_Lock;
    std::vector<IMAGE_RECORD> m_Records;
    // Left uninitialised: only a stored image's bytes are ever read, and
    // untouched pages of a large store cost nothing.
    std::unique_ptr<std::uint8_t[]> m_Slots;
    std::size_t m_SlotCount = 0;
    std::size_t m_SlotSize = 0;
    std::size_t m_SlotHeight = 0;
};

}  // namespace ostrevan
