#pragma once

// The machine's side of an upgrade: it checks what the station sends,
// walks into upgrade mode, and takes on the new versions once the upgrade
// ends. The simulated DSP and FPGA images carry their version in their first
// four bytes.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "machine_frames.h"
#include "upgrade_file.h"
#include "version_record.h"

namespace machinesim {

using Bytes = std::vector<std::uint8_t>;
struct MachineState;
struct MachineReply;

struct UpgradeSide {
    // Off: the upgrade codes are only stored as they come (command tests).
    bool enabled = false;
    // 0x0925 closes the connection without a reply: the old scheme.
    bool refuseHandshake = false;
    // 0x0914 queries after 0x0924 until the state word reads 9; -1 never.
    int pollsToReady = 3;
    int pollsSinceEnter = 0;

    ostrevan::VERSION_RECORD armRecord{};
    ostrevan::VERSION_RECORD resourceRecord{};
    std::array<std::uint16_t, ostrevan::kResourceEntryCount> resourceCrcs{};

    // Received since 0x0924, applied by 0x0919.
    std::map<std::size_t, Bytes> blocks;
    std::vector<std::uint16_t> blockCounts;  // the count each 0x0918 carried
    Bytes armProgram;  // 0x1C000 bytes
    std::optional<ostrevan::VERSION_RECORD> armHeader;
    int endUpgrades = 0;
};

// Nothing when code is not one of the upgrade side's or the side is off;
// the caller holds the state's lock.
std::optional<MachineReply> AnswerUpgrade(MachineState& machine, std::uint16_t code,
                                          std::span<const std::uint8_t> payload);

// The 0x0916 reply for the machine's current records and CRC table.
Bytes VersionBlock(const UpgradeSide& side);

}  // namespace machinesim
