// Handheld project files on any bytes: the file check a download makes, and
// the same bytes taken as a slot's header and code the way an upload reads
// them (header check, code check, the name it is saved under, the slot's
// description in both languages).

#include "ProjectFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    // One of each for the run, as the slot service keeps one per operation.
    static brimvo::ProjectImage project;
    static brimvo::ProjectImage slot;
    brimvo::ReadProjectFileBytes(bytes, project);

    slot.HeaderBytes.fill(0);
    std::copy_n(bytes.begin(), std::min(size, brimvo::ProjectHeaderSize), slot.HeaderBytes.begin());
    for (int language : {0, 1}) {
        std::string text;
        brimvo::DescribeSlot(slot.HeaderBytes.data(), slot.HeaderBytes.data() + 128, language, text);
    }
    slot.Header = brimvo::ParseProjectHeader(slot.HeaderBytes);
    if (brimvo::CheckSlotHeader(slot.Header) != brimvo::ProjectCheck::Good)
        return 0;
    std::fill(slot.Code.begin(), slot.Code.end(), 0xFF);
    if (size > brimvo::ProjectHeaderSize)
        std::copy_n(bytes.begin() + brimvo::ProjectHeaderSize,
                    std::min(size - brimvo::ProjectHeaderSize, slot.Code.size()), slot.Code.begin());
    brimvo::CheckSlotCode(slot);
    brimvo::UploadFileName(slot.Header, 3);
    return 0;
}
