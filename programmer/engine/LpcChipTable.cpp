/*
 * Holds the constant table of known parts and answers questions about it: which row a decimal
 * part-ID text names, a row's last user sector, a sector's size, and which sector holds an
 * address. Sector sizes come from walking a part's four layout pairs, and LpcSectorOf adds those
 * sizes up sector by sector. LookupLpcPart fills the optional row that LpcLastSector and the ISP
 * client take afterwards. UuEncodeLine turns up to 45 bytes into one UU line for the ISP data
 * transfer. No state exists besides the table.
 */
#include "LpcChipTable.h"

#include <algorithm>
#include <charconv>

namespace brimvo {

namespace {

// Sector layouts as NXP's user manuals list them.
constexpr std::array<LpcSectorPair, 4> kAll4K{{{8, 4}, {100, 4}, {100, 4}, {100, 4}}};
constexpr std::array<LpcSectorPair, 4> kAll8K{{{16, 8}, {100, 8}, {100, 8}, {100, 8}}};
constexpr std::array<LpcSectorPair, 4> k8K64K8K{{{8, 8}, {10, 64}, {18, 8}, {100, 8}}};
constexpr std::array<LpcSectorPair, 4> k4K32K4KOf213x{{{8, 4}, {22, 32}, {27, 4}, {100, 4}}};
constexpr std::array<LpcSectorPair, 4> k4K32K4KOf23xx{{{8, 4}, {22, 32}, {28, 4}, {100, 4}}};

// The array starts zeroed, so every character after the text stays NUL; LookupLpcPart relies on
// this to find where the name ends.
constexpr std::array<char, 16> Name(std::string_view text)
{
    std::array<char, 16> name{};
    std::copy(text.begin(), text.end(), name.begin());
    return name;
}

}  // namespace

// Sector counts are the user sectors: on the 128 KiB and 256 KiB LPC210x,
// LPC211x/212x/219x and LPC22xx parts the top 8 KiB sector holds the boot
// block, and the chip refuses it in P and E. The LPC2361's 64 KiB end with
// the first 32 KiB sector, its ninth. RAM is the local SRAM at 0x40000000
// (the LPC23xx/24xx USB and Ethernet RAM lie elsewhere).
const std::array<LpcPart, 32> LpcChipTable{{
    {0x0004FF11, Name("LPC2103"), 32768, 8, kAll4K, 8 * 1024},
    {0xFFF0FF12, Name("LPC2104"), 131072, 15, kAll8K, 16 * 1024},
    {0xFFF0FF22, Name("LPC2105"), 131072, 15, kAll8K, 32 * 1024},
    {0xFFF0FF32, Name("LPC2106"), 131072, 15, kAll8K, 64 * 1024},
    {0x0201FF01, Name("LPC2109"), 65536, 8, kAll8K, 8 * 1024},
    {0x0201FF12, Name("LPC2119"), 131072, 15, kAll8K, 16 * 1024},
    {0x0201FF13, Name("LPC2129"), 262144, 17, k8K64K8K, 16 * 1024},
    {0x0101FF12, Name("LPC2114"), 131072, 15, kAll8K, 16 * 1024},
    {0x0601FF13, Name("LPC2214"), 262144, 17, k8K64K8K, 16 * 1024},
    {0x0101FF13, Name("LPC2124"), 262144, 17, k8K64K8K, 16 * 1024},
    {0x0301FF13, Name("LPC2194"), 262144, 17, k8K64K8K, 16 * 1024},
    {0x0401FF13, Name("LPC2292"), 262144, 17, k8K64K8K, 16 * 1024},
    {0x0501FF13, Name("LPC2294"), 262144, 17, k8K64K8K, 16 * 1024},
    {0x0002FF25, Name("LPC2138"), 512000, 27, k4K32K4KOf213x, 32 * 1024},
    {0x0002FF23, Name("LPC2136"), 262144, 15, k4K32K4KOf213x, 32 * 1024},
    {0x0002FF12, Name("LPC2134"), 131072, 11, k4K32K4KOf213x, 16 * 1024},
    {0x0002FF11, Name("LPC2132"), 65536, 9, k4K32K4KOf213x, 16 * 1024},
    {0x0002FF01, Name("LPC2131"), 32768, 8, k4K32K4KOf213x, 8 * 1024},
    {0x1600F701, Name("LPC2361"), 65536, 9, k4K32K4KOf23xx, 8 * 1024},
    {0x1600FF22, Name("LPC2362"), 131072, 11, k4K32K4KOf23xx, 32 * 1024},
    {0x1600F902, Name("LPC2364"), 131072, 11, k4K32K4KOf23xx, 8 * 1024},
    {0x1600E823, Name("LPC2365"), 262144, 15, k4K32K4KOf23xx, 32 * 1024},
    {0x1600F923, Name("LPC2366"), 262144, 15, k4K32K4KOf23xx, 32 * 1024},
    {0x1600E825, Name("LPC2367"), 516096, 28, k4K32K4KOf23xx, 32 * 1024},
    {0x1600F925, Name("LPC2368"), 516096, 28, k4K32K4KOf23xx, 32 * 1024},
    {0x1700E825, Name("LPC2377"), 516096, 28, k4K32K4KOf23xx, 32 * 1024},
    {0x1700FD25, Name("LPC2378"), 516096, 28, k4K32K4KOf23xx, 32 * 1024},
    {0x1800F935, Name("LPC2387"), 516096, 28, k4K32K4KOf23xx, 64 * 1024},
    {0x1800FF35, Name("LPC2388"), 516096, 28, k4K32K4KOf23xx, 64 * 1024},
    {0x1500FF35, Name("LPC2458"), 516096, 28, k4K32K4KOf23xx, 64 * 1024},
    {0x1600FF35, Name("LPC2468"), 516096, 28, k4K32K4KOf23xx, 64 * 1024},
    {0x1701FF35, Name("LPC2478"), 516096, 28, k4K32K4KOf23xx, 64 * 1024},
}};

// Compares the text with each PartId written in decimal, and the first matching row wins. For
// example, 0x0004FF11 is 327441, so the text "327441" selects row 0. The digits after the
// three-letter prefix of "LPC2103" then parse to 2103. Text with extra spaces or a line end does
// not match, so the caller must strip them.
int LookupLpcPart(std::string_view partIdText, std::optional<std::size_t>& chipRow)
{
    for (std::size_t row = 0; row < LpcChipTable.size(); ++row) {
        const LpcPart& part = LpcChipTable[row];
        if (partIdText == std::to_string(part.PartId)) {
            chipRow = row;
            int number = 0;
            const auto end = std::find(part.Name.begin(), part.Name.end(), '\0');
            // Parses from the fourth character up to the first NUL; from_chars stops at the first
            // non-digit.
            std::from_chars(part.Name.data() + 3, part.Name.data() + (end - part.Name.begin()), number);
            return number;
        }
    }
    // Clearing the row keeps a stale row from an earlier chip from surviving a failed lookup.
    chipRow.reset();
    return 0;
}

std::uint32_t LpcLastSector(std::optional<std::size_t> chipRow)
{
    // An empty or out-of-range row gives 0, the same as the last sector of a one-sector part, so
    // callers check the row before relying on this.
    if (!chipRow || *chipRow >= LpcChipTable.size())
        return 0;
    return LpcChipTable[*chipRow].SectorCount - 1;
}

std::uint32_t LpcSectorSizeKiB(const LpcPart& part, std::uint32_t sector)
{
    // For example, with the 213x layout, sector 5 is under bound 8 and is 4 KiB, while sector 8 is
    // under bound 22 and is 32 KiB. A sector past every bound takes the last pair's size.
    for (const LpcSectorPair& pair : part.Layout)
        if (sector < pair.Bound)
            return pair.SizeKiB;
    return part.Layout.back().SizeKiB;
}

std::uint32_t LpcSectorOf(const LpcPart& part, std::uint32_t address)
{
    std::uint32_t sector = 0;
    // Adds each sector's size to a running end until the end passes the address. For example, with
    // the 213x layout, 0x8000 passes eight 4 KiB sectors (end 32768 is not above 0x8000), and
    // sector 8 then ends at 65536, so the result is 8.
    for (std::uint32_t end = 0; (end += LpcSectorSizeKiB(part, sector) * 1024) <= address;)
        ++sector;
    return sector;
}

namespace {

char UuCharacter(unsigned value)
{
    // Masking lets callers pass wider values. A count of 45 becomes 'M' (45 + 32 = 77).
    value &= 0x3F;
    return value == 0 ? '`' : static_cast<char>(value + 32);
}

}  // namespace

std::size_t UuEncodeLine(std::span<const std::uint8_t> bytes, std::string& line)
{
    // At most 45 bytes go on a line; the caller advances by the returned count for the rest.
    const std::size_t count = std::min<std::size_t>(bytes.size(), 45);
    line.clear();
    line += UuCharacter(static_cast<unsigned>(count));
    // A short last group is padded with zero bytes, so one byte still yields four characters. For
    // example, the single byte 0x41 gives "!00``" plus CR LF.
    for (std::size_t i = 0; i < count; i += 3) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = i + 1 < count ? bytes[i + 1] : 0;
        const unsigned b2 = i + 2 < count ? bytes[i + 2] : 0;
        line += UuCharacter(b0 >> 2);
        line += UuCharacter((b0 & 3) << 4 | b1 >> 4);
        line += UuCharacter((b1 & 15) << 2 | b2 >> 6);
        line += UuCharacter(b2 & 63);
    }
    line += "\r\n";
    return count;
}

}  // namespace brimvo
