#pragma once

// What the simulated counting machine keeps: the blocks the station reads
// and writes, and a note of what the station did to it. Every server of the
// machine shares one MachineState and holds its lock while using it.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "cis_sensor.h"
#include "machine_frames.h"
#include "upgrade_replies.h"

namespace machinesim {

using Bytes = std::vector<std::uint8_t>;

struct LightState {
    std::uint16_t lastCode = 0;  // 0x0313 to 0x0317
    std::uint16_t side = 0;
    std::uint16_t colour = 0;
};

struct MachineState {
    MachineState();

    mutable std::mutex lock;

    ostrevan::MACHINE_SETTINGS settings;  // the digest is computed when read
    ostrevan::MACHINE_STATE state;
    std::string serialNumber = "KV2026001234";  // 8-bit text, at most 12 bytes; empty = none
    ostrevan::NET_SETTINGS netSettings;
    std::vector<std::string> blacklist;  // 8-bit texts of at most 15 bytes
    ostrevan::CIS_PARAMETERS cisParameters;
    std::int32_t captureSelector = -1;  // -1: the last capture came without one
    std::size_t captureSize = 4096;
    std::optional<CisSensor> cisSensor;  // when fitted, captures come from it
    ostrevan::DEVICE_STATUS deviceStatus;
    std::array<std::uint32_t, ostrevan::kUpgradeVersionWords> versions{0x0103, 0x0201, 0x0300, 0x0400};
    Bytes versionBlock;
    std::uint32_t armUpgradeState = 0;
    std::array<std::uint8_t, 3> armUpgradeBytes{1, 2, 3};
    // The learning replies of a machine that has finished learning (word 0
    // is 0): tape result 0 over 20 notes; adaptive results 0 (words 1 to 3)
    // over 12, 15 and 9 notes (words 4 to 6), then two words the station
    // does not read.
    std::array<std::uint32_t, ostrevan::kTapeLearningWords> tapeLearning{0, 0, 20, 30, 40};
    std::array<std::uint8_t, ostrevan::kAdaptiveLearningSize> adaptiveLearning{};
    std::chrono::milliseconds learningDelay{0};  // before a learning reply
    UpgradeSide upgrade;

    std::array<std::uint16_t, 6> clock{};  // year, month, day, hour, minute, second
    ostrevan::DATA_REQUEST dataRequest;
    LightState light;
    // A channel tuned automatically reports state 1 for tuningReads state
    // reads, then 2, or 3 when its record is marked failing.
    int tuningReads = 2;
    std::array<bool, ostrevan::kPotentiometerChannels> failingRecords{};
    std::array<int, ostrevan::kPotentiometerChannels> tuningReadsLeft{};
    bool rheostatDebug = false;
    int linkNotifies = 0;
    int flashSaves = 0;
    int flashReloads = 0;
    bool inArmUpgrade = false;
    std::map<std::uint16_t, Bytes> images;  // image and program payloads by code, digest removed
    std::map<std::uint16_t, std::uint32_t> forcedStatus;  // replaces the status a code would get
    std::map<std::uint16_t, Bytes> forcedData;  // replaces the data a code would get
};

// The settings block with its digest filled in.
ostrevan::MACHINE_SETTINGS SealedSettings(const MachineState& machine);

// The serial-number list block of the blacklist, sealed by its digest.
Bytes BlacklistBlock(const std::vector<std::string>& list);

// The image the machine captures for the current CIS parameters.
Bytes CaptureImage(MachineState& machine);

}  // namespace machinesim
