/*
 * Builds the table of known parts once and answers layout questions about a part. Each part lists
 * its sector sizes in flash order. Flash size, sector starts and sector lookup are all derived by
 * summing that list, so no address is stored. FindPart searches the table by full name, or by the
 * name without its first three characters.
 */
#include "Part.h"

#include <numeric>

namespace lpc2000sim {

namespace {

constexpr std::uint32_t KiB = 1024;

// n sectors of each size, in order.
std::vector<std::uint32_t> Sectors(std::initializer_list<std::pair<int, std::uint32_t>> runs)
{
    // Each run appends count copies of its size in bytes: {{8, 4}, {2, 64}} gives eight 4096
    // entries, then two 65536.
    std::vector<std::uint32_t> sectors;
    for (const auto& [count, kib] : runs)
        sectors.insert(sectors.end(), static_cast<std::size_t>(count), kib * KiB);
    return sectors;
}

// LPC213x and LPC23xx/24xx: 4 KiB sectors, then 32 KiB ones, then 4 KiB ones.
std::vector<std::uint32_t> Small4K(int bigSectors, int topSectors)
{
    // For example, Small4K(14, 5) gives 8×4 + 14×32 + 5×4 = 500 KiB in 27 sectors.
    return Sectors({{8, 4}, {bigSectors, 32}, {topSectors, 4}});
}

std::vector<Part> MakeParts()
{
    // Shared layouts: c8 is 64 KiB, c15 is 120 KiB, and c17 is 248 KiB in 17 sectors.
    const auto c8 = Sectors({{8, 8}});
    const auto c15 = Sectors({{15, 8}});
    const auto c17 = Sectors({{8, 8}, {2, 64}, {7, 8}});
    // Entries are aggregate-initialised in Part's declaration order.
    return {
        {"LPC2103", 0x0004FF11, 8 * KiB, Sectors({{8, 4}}), 2, 11},
        {"LPC2104", 0xFFF0FF12, 16 * KiB, c15, 1, 52, true},
        {"LPC2105", 0xFFF0FF22, 32 * KiB, c15, 1, 52, true},
        {"LPC2106", 0xFFF0FF32, 64 * KiB, c15, 1, 52, true},
        {"LPC2109", 0x0201FF01, 8 * KiB, c8, 1, 63, true},
        {"LPC2119", 0x0201FF12, 16 * KiB, c15, 1, 63, true},
        {"LPC2129", 0x0201FF13, 16 * KiB, c17, 1, 63, true},
        {"LPC2114", 0x0101FF12, 16 * KiB, c15, 1, 63, true},
        {"LPC2214", 0x0601FF13, 16 * KiB, c17, 1, 63, true},
        {"LPC2124", 0x0101FF13, 16 * KiB, c17, 1, 63, true},
        {"LPC2194", 0x0301FF13, 16 * KiB, c17, 1, 63, true},
        {"LPC2292", 0x0401FF13, 16 * KiB, c17, 1, 63, true},
        {"LPC2294", 0x0501FF13, 16 * KiB, c17, 1, 63, true},
        {"LPC2138", 0x0002FF25, 32 * KiB, Small4K(14, 5), 2, 1},
        {"LPC2136", 0x0002FF23, 32 * KiB, Small4K(7, 0), 2, 1},
        {"LPC2134", 0x0002FF12, 16 * KiB, Small4K(3, 0), 2, 1},
        {"LPC2132", 0x0002FF11, 16 * KiB, Small4K(1, 0), 2, 1},
        {"LPC2131", 0x0002FF01, 8 * KiB, Small4K(0, 0), 2, 1},
        {"LPC2361", 0x1600F701, 8 * KiB, Small4K(1, 0), 3, 1},
        {"LPC2362", 0x1600FF22, 32 * KiB, Small4K(3, 0), 3, 1},
        {"LPC2364", 0x1600F902, 8 * KiB, Small4K(3, 0), 3, 1},
        {"LPC2365", 0x1600E823, 32 * KiB, Small4K(7, 0), 3, 1},
        {"LPC2366", 0x1600F923, 32 * KiB, Small4K(7, 0), 3, 1},
        {"LPC2367", 0x1600E825, 32 * KiB, Small4K(14, 6), 3, 1},
        {"LPC2368", 0x1600F925, 32 * KiB, Small4K(14, 6), 3, 1},
        {"LPC2377", 0x1700E825, 32 * KiB, Small4K(14, 6), 3, 1},
        {"LPC2378", 0x1700FD25, 32 * KiB, Small4K(14, 6), 3, 1},
        {"LPC2387", 0x1800F935, 64 * KiB, Small4K(14, 6), 3, 1},
        {"LPC2388", 0x1800FF35, 64 * KiB, Small4K(14, 6), 3, 1},
        {"LPC2458", 0x1500FF35, 64 * KiB, Small4K(14, 6), 3, 1},
        {"LPC2468", 0x1600FF35, 64 * KiB, Small4K(14, 6), 3, 1},
        {"LPC2478", 0x1701FF35, 64 * KiB, Small4K(14, 6), 3, 1},
    };
}

}  // namespace

std::uint32_t Part::FlashBytes() const
{
    // Flash size is the sum of all sector sizes, for example 500 KiB for a Small4K(14, 5) layout.
    return std::accumulate(sectorBytes.begin(), sectorBytes.end(), std::uint32_t{0});
}

std::uint32_t Part::SectorStart(std::size_t sector) const
{
    // A sector starts at the sum of the sizes before it. On a Small4K layout, SectorStart(9) is 8
    // × 4 KiB + 32 KiB = 65536.
    return std::accumulate(sectorBytes.begin(), sectorBytes.begin() + static_cast<long>(sector), std::uint32_t{0});
}

// Walks the sectors while tracking each one's start. One unsigned comparison is enough, because
// lower addresses would already have matched an earlier sector. With 4 KiB sectors, 5000 falls in
// sector 1, since 5000 - 4096 = 904 < 4096. Addresses at or past the end of flash give nothing.
std::optional<std::size_t> Part::SectorOf(std::uint32_t address) const
{
    std::uint32_t start = 0;
    for (std::size_t s = 0; s < sectorBytes.size(); ++s) {
        if (address - start < sectorBytes[s])
            return s;
        start += sectorBytes[s];
    }
    return std::nullopt;
}

const std::vector<Part>& KnownParts()
{
    // The table is built on the first call and shared afterwards; the static local is initialised
    // only once, even across threads.
    static const std::vector<Part> parts = MakeParts();
    return parts;
}

std::optional<Part> FindPart(std::string_view name)
{
    // The first match wins, and both "2138" and "LPC2138" find the same part. substr(3) needs
    // names of at least three characters, which every table name has.
    for (const Part& part : KnownParts())
        if (part.name == name || std::string_view(part.name).substr(3) == name)
            return part;
    return std::nullopt;
}

}  // namespace lpc2000sim
