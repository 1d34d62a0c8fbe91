#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cipher_keys.h"
#include "md5.h"

namespace ostrevan {

inline constexpr std::size_t kUpgradeMarkSize = 16;
inline constexpr std::size_t kUpgradeHeaderSize = 0x3000;
inline constexpr std::size_t kResourceBlockSize = 4096;
inline constexpr std::size_t kResourceEntryCount = 1024;
inline constexpr std::size_t kCrcBlockEntry = 1022;       // its block holds the CRC-16 of every block
inline constexpr std::size_t kResourceRecordEntry = 1023;  // its block starts with a VERSION_RECORD
inline constexpr std::size_t kDisplayResourcesCapacity = 0x400000;

// The five sections of an upgrade file, in file-header order.
enum class UpgradeSection { Dsp, Fpga, ArmProgram, ArmVersionData, DisplayResources };
inline constexpr std::size_t kUpgradeSectionCount = 5;

struct UPGRADE_SECTION {
    std::uint32_t length = 0;
    std::uint32_t offset = 0;  // from the start of the file
    std::array<std::uint8_t, kMd5Size> md5{};  // for the display resources: of the CRC block
};

struct RESOURCE_ENTRY {
    std::uint32_t used = 0;  // 1 = in use
    std::uint32_t offset = 0;  // within the display resources
};

// The deciphered header fields.
struct UPGRADE_HEADER {
    std::array<std::uint8_t, kMd5Size> digest{};  // of header bytes 16 to length - 1
    std::array<char, 4> tag{'U', 'P', 'G', 'R'};
    std::uint32_t length = 8900;
    std::uint32_t flag = 1;
    std::uint32_t dspVersion = 0;
    std::uint32_t fpgaVersion = 0;
    std::array<char, 16> armVersion{};  // 8-bit text
    std::array<char, 16> resourceVersion{};  // 8-bit text
    std::array<UPGRADE_SECTION, kUpgradeSectionCount> sections{};  // indexed by UpgradeSection
    std::array<RESOURCE_ENTRY, kResourceEntryCount> resources{};
};

// A parsed and checked upgrade file of the counting machine. Parsed again for
// each upgrade; the buffers are kept and reused.
class CUpgradeFile {
public:
    CUpgradeFile();

    // Deciphers and checks the file; false when anything in it is wrong.
    // Reads nothing outside bytes[0, size) whatever the header says.
    bool Parse(const std::uint8_t* bytes, std::size_t size, const Rc4Key& key);

    // Copies resource block index and gives its size (4096) and its CRC-16
    // from the CRC block. False when index is not below 1024, no file is
    // loaded, or the block or the CRC block does not lie inside the 4 MiB
    // resource buffer (past the display section it reads 0xFF).
    bool GetResourceBlock(std::span<std::uint8_t, kResourceBlockSize> block, std::size_t index,
                          std::uint32_t& size, std::uint16_t& crc) const;

    bool IsResourceInUse(std::size_t index) const;
    std::string_view Mark() const;
    const UPGRADE_HEADER& Header() const { return m_Header; }
    std::string_view ArmVersionText() const;
    std::string_view ResourceVersionText() const;
    std::span<const std::uint8_t> Section(UpgradeSection section) const;

private:
    bool ReadMark(const std::uint8_t* bytes, std::size_t size);
    bool ReadHeader(const std::uint8_t* bytes, std::size_t size, const Rc4Key& key);
    void ReadHeaderTables(const std::uint8_t* header);
    bool SectionsFitInFile(std::size_t size) const;
    bool LoadSections(const std::uint8_t* bytes, std::size_t size, const Rc4Key& key);
    bool DigestsMatch() const;
    bool ResourceBlocksMatch() const;
    void ForgetSections();
    bool BlockInside(std::uint32_t offset) const;
    std::uint16_t StoredCrc(std::size_t index) const;

    std::array<char, kUpgradeMarkSize> m_Mark{};
    UPGRADE_HEADER m_Header;
    // DSP, FPGA, ARM program and ARM version data, each as long as its section.
    std::array<std::vector<std::uint8_t>, kUpgradeSectionCount - 1> m_Sections;
    std::vector<std::uint8_t> m_Resources;  // kDisplayResourcesCapacity bytes
    std::size_t m_ResourceSize = 0;
    bool m_Loaded = false;  // the display section of an accepted (or being checked) file is in m_Resources
};

}  // namespace ostrevan
