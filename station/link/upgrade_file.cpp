/*
 * Parses an upgrade file laid out as a 16-byte mark, a 0x3000-byte enciphered header, and five
 * enciphered sections placed by offsets given in the header. Parse runs its steps as a chain in
 * which each step relies on the one before. The mark check makes the header size test safe, and
 * the header fills the section and resource tables. Loading then sets the state the block checks
 * need, so the digest and CRC checks read only loaded data. A refused file has its sections
 * cleared, while the header and mark fields keep what was read.
 */
#include "upgrade_file.h"

#include <algorithm>
#include <cstring>

#include "crc.h"
#include "fixed_text.h"
#include "rc4.h"

namespace ostrevan {

namespace {

constexpr std::string_view kMark = "UPGRADE FILE";

// Where each section's length, offset and MD5 lie in the header, and how
// long the section may be; in UpgradeSection order.
struct SectionLayout {
    // Header offset of this section's record: length at at, offset at at + 4, MD5 at at + 8.
    std::size_t at;
    // Largest accepted section length: 0x400000 is 4 MiB and 0x20000 is 128 KiB.
    std::uint32_t limit;
};
constexpr std::array<SectionLayout, kUpgradeSectionCount> kSectionLayout = {{
    {36, 0x400000},
    {64, 0x400000},
    {104, 0x20000},
    {132, 0x20000},
    {172, 0x400000},
}};

constexpr std::size_t kDigestAt = 0;
constexpr std::size_t kTagAt = 16;
constexpr std::size_t kLengthAt = 20;
constexpr std::size_t kFlagAt = 24;
constexpr std::size_t kDspVersionAt = 32;
constexpr std::size_t kFpgaVersionAt = 60;
constexpr std::size_t kArmVersionAt = 88;
constexpr std::size_t kResourceVersionAt = 156;
constexpr std::size_t kResourceTableAt = 196;

// The digest covers header bytes 16 to length - 1, inside the header.
constexpr std::uint32_t kMinHeaderLength = 16;
constexpr std::uint32_t kMaxHeaderLength = kUpgradeHeaderSize;

std::uint32_t ReadU32(const std::uint8_t* p)
{
    // Little-endian: the bytes 34 12 00 00 read as 0x1234.
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

template <std::size_t N, class T>
void CopyField(std::array<T, N>& field, const std::uint8_t* p)
{
    // Copies N bytes, so it suits only arrays of one-byte elements, which every use here is.
    std::memcpy(field.data(), p, N);
}

bool DigestOf(const std::uint8_t* data, std::size_t count, const std::array<std::uint8_t, kMd5Size>& expected)
{
    std::array<std::uint8_t, kMd5Size> digest;
    Md5Digest(digest, data, count);
    return digest == expected;
}

}  // namespace

// The resource buffer is allocated once at full capacity and filled with 0xFF.
CUpgradeFile::CUpgradeFile() : m_Resources(kDisplayResourcesCapacity, 0xFF)
{
    // kMark has 12 characters, so the rest of m_Mark stays zero from its initializer.
    std::copy(kMark.begin(), kMark.end(), m_Mark.begin());
}

bool CUpgradeFile::Parse(const std::uint8_t* bytes, std::size_t size, const Rc4Key& key)
{
    // Blocks may lie past the end of the display section and read as the
    // buffer's fill, the same for every file whatever was parsed before.
    std::fill(m_Resources.begin(), m_Resources.end(), std::uint8_t{0xFF});
    // && stops at the first failing step, so later steps never see data an earlier check refused.
    const bool valid = ReadMark(bytes, size) && ReadHeader(bytes, size, key) && SectionsFitInFile(size)
        && LoadSections(bytes, size, key) && DigestsMatch() && ResourceBlocksMatch();
    if (!valid)
        ForgetSections();
    return valid;
}

// Nothing of a refused file stays readable.
void CUpgradeFile::ForgetSections()
{
    for (auto& section : m_Sections)
        section.clear();
    m_ResourceSize = 0;
    m_Loaded = false;
}

bool CUpgradeFile::ReadMark(const std::uint8_t* bytes, std::size_t size)
{
    if (size < kUpgradeMarkSize)
        return false;
    std::memcpy(m_Mark.data(), bytes, kUpgradeMarkSize);
    // Forcing the last byte to zero keeps the text inside the array whatever the file holds.
    m_Mark.back() = '\0';
    return Mark() == kMark;
}

bool CUpgradeFile::ReadHeader(const std::uint8_t* bytes, std::size_t size, const Rc4Key& key)
{
    // The subtraction cannot wrap because ReadMark already required at least 16 bytes.
    if (size - kUpgradeMarkSize < kUpgradeHeaderSize)
        return false;
    std::array<std::uint8_t, kUpgradeHeaderSize> header;
    std::memcpy(header.data(), bytes + kUpgradeMarkSize, header.size());
    // The header is deciphered in a copy; the caller's bytes stay as read.
    DecipherBlocks(header.data(), header.size(), key);

    CopyField(m_Header.digest, header.data() + kDigestAt);
    CopyField(m_Header.tag, header.data() + kTagAt);
    m_Header.length = ReadU32(header.data() + kLengthAt);
    m_Header.flag = ReadU32(header.data() + kFlagAt);
    if (m_Header.flag != 1)
        return false;
    if (m_Header.length < kMinHeaderLength || m_Header.length > kMaxHeaderLength)
        return false;
    // With the default length of 8900, the digest covers header bytes 16 to 8899, which is 8884
    // bytes; the MD5 field itself lies in bytes 0 to 15 and is not covered.
    if (!DigestOf(header.data() + kMinHeaderLength, m_Header.length - kMinHeaderLength, m_Header.digest))
        return false;
    // Tables are read only once the digest has matched.
    ReadHeaderTables(header.data());
    return true;
}

void CUpgradeFile::ReadHeaderTables(const std::uint8_t* header)
{
    m_Header.dspVersion = ReadU32(header + kDspVersionAt);
    m_Header.fpgaVersion = ReadU32(header + kFpgaVersionAt);
    CopyField(m_Header.armVersion, header + kArmVersionAt);
    CopyField(m_Header.resourceVersion, header + kResourceVersionAt);
    for (std::size_t i = 0; i < kUpgradeSectionCount; ++i) {
        const std::uint8_t* record = header + kSectionLayout[i].at;
        UPGRADE_SECTION& section = m_Header.sections[i];
        section.length = ReadU32(record);
        section.offset = ReadU32(record + 4);
        CopyField(section.md5, record + 8);
    }
    for (std::size_t i = 0; i < kResourceEntryCount; ++i) {
        // The resource table holds 1024 pairs of used flag and offset, 8 bytes each, from header
        // byte 196 to byte 8387.
        const std::uint8_t* entry = header + kResourceTableAt + 8 * i;
        m_Header.resources[i] = {ReadU32(entry), ReadU32(entry + 4)};
    }
}

bool CUpgradeFile::SectionsFitInFile(std::size_t size) const
{
    // Summed in 64 bits so five 32-bit lengths cannot wrap.
    std::uint64_t total = m_Header.length;
    for (const UPGRADE_SECTION& section : m_Header.sections)
        total += section.length;
    return total <= size;
}

bool CUpgradeFile::LoadSections(const std::uint8_t* bytes, std::size_t size, const Rc4Key& key)
{
    for (std::size_t i = 0; i < kUpgradeSectionCount; ++i) {
        const UPGRADE_SECTION& section = m_Header.sections[i];
        // offset + length is computed in 64 bits, so an offset near 4 GiB with any length fails
        // instead of wrapping.
        if (section.length > kSectionLayout[i].limit || std::uint64_t{section.offset} + section.length > size)
            return false;
        const std::uint8_t* source = bytes + section.offset;
        std::uint8_t* target;
        // The first four sections get vectors sized to their length. The display resources go into
        // the fixed buffer, whose tail keeps the 0xFF fill from Parse.
        if (i < m_Sections.size()) {
            m_Sections[i].assign(source, source + section.length);
            target = m_Sections[i].data();
        } else {
            std::memcpy(m_Resources.data(), source, section.length);
            m_ResourceSize = section.length;
            // Set before the checks so that BlockInside in DigestsMatch and ResourceBlocksMatch
            // accepts blocks; ForgetSections clears it again on refusal.
            m_Loaded = true;
            target = m_Resources.data();
        }
        // Each section is deciphered on its own, in place after copying, with the same key.
        DecipherBlocks(target, section.length, key);
    }
    return true;
}

bool CUpgradeFile::DigestsMatch() const
{
    for (std::size_t i = 0; i < m_Sections.size(); ++i) {
        if (!DigestOf(m_Sections[i].data(), m_Sections[i].size(), m_Header.sections[i].md5))
            return false;
    }
    // The display section's MD5 in the header covers only the CRC block, the 4096 bytes at entry
    // 1022's offset, not the whole section.
    const std::uint32_t crcBlock = m_Header.resources[kCrcBlockEntry].offset;
    if (!BlockInside(crcBlock))
        return false;
    const auto& resources = m_Header.sections[static_cast<std::size_t>(UpgradeSection::DisplayResources)];
    return DigestOf(m_Resources.data() + crcBlock, kResourceBlockSize, resources.md5);
}

bool CUpgradeFile::ResourceBlocksMatch() const
{
    for (std::size_t i = 0; i < kCrcBlockEntry; ++i) {
        const std::uint16_t stored = StoredCrc(i);
        // An unused entry must have 0xFFFF stored as its CRC, which is also what unwritten 0xFF
        // fill reads as.
        if (!IsResourceInUse(i)) {
            if (stored != 0xFFFF)
                return false;
            continue;
        }
        const std::uint32_t offset = m_Header.resources[i].offset;
        // Each used block is checked with CRC-16/MODBUS over its 4096 bytes against the stored
        // value.
        if (!BlockInside(offset) || Crc16Modbus(m_Resources.data() + offset, kResourceBlockSize) != stored)
            return false;
    }
    // The version record block is read later, so it must be inside the buffer too.
    return !IsResourceInUse(kResourceRecordEntry) || BlockInside(m_Header.resources[kResourceRecordEntry].offset);
}

bool CUpgradeFile::BlockInside(std::uint32_t offset) const
{
    // The whole 4096-byte block must lie inside the 4 MiB buffer: offset 0x3FF000 passes, ending
    // exactly at 0x400000, while 0x3FF001 fails.
    return m_Loaded && std::uint64_t{offset} + kResourceBlockSize <= m_Resources.size();
}

std::uint16_t CUpgradeFile::StoredCrc(std::size_t index) const
{
    // The CRC of entry index lies at the CRC block offset + 2 × index, low byte first, so entry 5
    // is at bytes 10 and 11. Callers check first that the CRC block is inside.
    const std::uint8_t* p = m_Resources.data() + m_Header.resources[kCrcBlockEntry].offset + 2 * index;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool CUpgradeFile::GetResourceBlock(std::span<std::uint8_t, kResourceBlockSize> block, std::size_t index,
                                    std::uint32_t& size, std::uint16_t& crc) const
{
    // Both blocks are checked because the CRC handed back is read from the CRC block.
    if (index >= kResourceEntryCount || !BlockInside(m_Header.resources[kCrcBlockEntry].offset)
        || !BlockInside(m_Header.resources[index].offset))
        return false;
    const std::uint8_t* source = m_Resources.data() + m_Header.resources[index].offset;
    std::copy(source, source + kResourceBlockSize, block.begin());
    size = kResourceBlockSize;
    crc = StoredCrc(index);
    return true;
}

bool CUpgradeFile::IsResourceInUse(std::size_t index) const
{
    return index < kResourceEntryCount && m_Header.resources[index].used == 1;
}

std::string_view CUpgradeFile::Mark() const
{
    return FixedText(m_Mark);
}

std::string_view CUpgradeFile::ArmVersionText() const
{
    return FixedText(m_Header.armVersion);
}

std::string_view CUpgradeFile::ResourceVersionText() const
{
    return FixedText(m_Header.resourceVersion);
}

std::span<const std::uint8_t> CUpgradeFile::Section(UpgradeSection section) const
{
    const auto index = static_cast<std::size_t>(section);
    if (index < m_Sections.size())
        return m_Sections[index];
    // The display resources are given at their loaded length, not the whole buffer; after a
    // refusal that length is 0.
    return {m_Resources.data(), m_ResourceSize};
}

}  // namespace ostrevan
