#pragma once

// The records that travel between the station and the counting machine on
// its command and data channels. Multi-byte fields are little-endian and the
// records go out as they lie in memory.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "md5.h"

namespace ostrevan {

static_assert(std::endian::native == std::endian::little,
              "machine records are sent as they lie in memory");

inline constexpr std::uint32_t kFrameMagic = 0x1ACFFC1D;

// At the start of every frame in both directions on both channels.
struct FRAME_HEADER {
    std::uint32_t magic = kFrameMagic;
    std::uint32_t length = 0;  // payload bytes after the header (replies: after the status)
    std::uint16_t sequence = 0;
    std::uint16_t code = 0;  // command code, or frame type on the data channel
    std::uint16_t wordA = 0;
    std::uint16_t wordB = 0;
};
static_assert(sizeof(FRAME_HEADER) == 16);

struct REPLY_HEAD {
    FRAME_HEADER header;
    std::uint32_t status = 0;
};
static_assert(sizeof(REPLY_HEAD) == 20);

inline constexpr std::size_t kSettingsBodySize = 1160;

// The machine's settings: an MD5 of the body, then the body, which the
// station carries unchanged in both directions.
struct MACHINE_SETTINGS {
    std::array<std::uint8_t, kMd5Size> digest{};
    std::array<std::uint8_t, kSettingsBodySize> body{};
};
static_assert(sizeof(MACHINE_SETTINGS) == 1176);

inline constexpr int kPotentiometerChannels = 6;

struct POTENTIOMETER_CHANNEL {
    std::uint32_t select = 0;  // 1 = this channel is addressed
    std::uint32_t mode = 0;    // 1 = tune automatically, 2 = set the value given
    std::uint32_t state = 0;   // 0 or 1 still tuning, 2 done, 3 failed
};

// Payload of 0x0F00 and tail of MACHINE_STATE.
struct POTENTIOMETER_BLOCK {
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 1050;
    std::array<POTENTIOMETER_CHANNEL, kPotentiometerChannels> channels{};
    std::array<std::uint32_t, kPotentiometerChannels> values{};
};
static_assert(sizeof(POTENTIOMETER_BLOCK) == 104);

// Record index of each of the channels DIR1 to DIR6.
inline constexpr std::array<int, kPotentiometerChannels> kDirRecordIndex{0, 1, 4, 2, 5, 3};

inline constexpr std::size_t kMeasuredValuesSize = 516;

// Reply of 0x0F01: the machine's measured values, then its potentiometers.
struct MACHINE_STATE {
    std::array<std::uint32_t, kMeasuredValuesSize / 4> values{};
    POTENTIOMETER_BLOCK potentiometers;

    // The u32 measured value at a byte offset below 516.
    std::uint32_t ValueAt(std::size_t byteOffset) const { return values[byteOffset / 4]; }
};
static_assert(sizeof(MACHINE_STATE) == 620);
static_assert(offsetof(MACHINE_STATE, potentiometers) == 516);

// Payload of 0x0B01: one counted note.
struct NOTE_RESULT {
    std::array<char, 16> serial{};  // 8-bit text, NUL-padded; "ERROR" when unread
    std::uint32_t denomination = 0;
    std::uint32_t direction = 0;
    std::uint32_t edition = 0;
    std::uint32_t firstIndex = 0;  // the batch's first note
    std::uint32_t index = 0;
    std::uint32_t reserved1 = 0;
    std::uint32_t errorType = 0;  // 0 = no error
    std::array<std::uint8_t, 8> reserved2{};
};
static_assert(sizeof(NOTE_RESULT) == 52);
static_assert(offsetof(NOTE_RESULT, index) == 32);
static_assert(offsetof(NOTE_RESULT, errorType) == 40);

// Payload of 0x0502: which CIS image frames the machine should push.
struct DATA_REQUEST {
    std::array<std::uint32_t, 16> firstSideTypes{};
    std::array<std::uint32_t, 16> secondSideTypes{};
    std::uint32_t count = 0;
    std::uint32_t reserved = 0;
    std::array<std::uint32_t, 4> tail{};
};
static_assert(sizeof(DATA_REQUEST) == 152);

// Reply of 0x0F07: 14 words, of which the station reads the ones named.
struct DEVICE_STATUS {
    static constexpr int kCisMaker = 1;
    static constexpr int kCisCalibration = 2;
    static constexpr int kTapeLearning = 5;
    static constexpr int kLearningCisMaker = 7;
    static constexpr int kAdaptiveLearning1 = 9;
    static constexpr int kAdaptiveLearning2 = 10;
    static constexpr int kAdaptiveLearning3 = 11;
    static constexpr int kLineCalibration = 13;

    std::array<std::int32_t, 14> words{};
};
static_assert(sizeof(DEVICE_STATUS) == 56);

inline constexpr std::uint32_t kSerialListVersion = 3;
inline constexpr std::uint32_t kSerialListEntryOffset = 128;  // counted from byte 16
inline constexpr std::size_t kSerialEntrySize = 16;

// Head of the serial-number list block (payload of 0x070B, reply of 0x070C);
// the entries follow at byte 16 + entryOffset.
struct SERIAL_LIST_HEAD {
    std::array<std::uint8_t, kMd5Size> digest{};  // of every byte from 16 to the end
    std::array<std::uint8_t, 16> zero{};
    std::uint32_t entryOffset = kSerialListEntryOffset;
    std::uint32_t size = 0;  // from byte 16: entryOffset + 16 x count
    std::uint32_t count = 0;
    std::uint32_t version = kSerialListVersion;
    std::array<std::uint8_t, 96> reserved{};
};
static_assert(sizeof(SERIAL_LIST_HEAD) == 16 + kSerialListEntryOffset);
static_assert(offsetof(SERIAL_LIST_HEAD, entryOffset) == 32);
static_assert(offsetof(SERIAL_LIST_HEAD, version) == 44);

inline constexpr std::size_t kCisParameterWords = 4144;

// The CIS parameter block of 0x0311 and 0x0312.
struct CIS_PARAMETERS {
    std::array<std::uint32_t, kCisParameterWords> words{};
};
static_assert(sizeof(CIS_PARAMETERS) == 16576);

// Payload of 0x0504 and reply of 0x0503. Addresses hold one byte per part
// in text order; the texts are 8-bit (GBK) and NUL-padded.
struct NET_SETTINGS {
    std::array<std::uint8_t, 8> reserved0{};
    std::array<std::uint8_t, 4> machineIp{};
    std::array<std::uint8_t, 4> machineMask{};
    std::array<std::uint8_t, 4> machineGateway{};
    std::array<std::uint8_t, 4> serverIp{};
    std::uint16_t serverPort = 0;
    std::array<std::uint8_t, 6> mac{};
    std::array<std::uint8_t, 4> serverIpAgain{};
    std::array<std::uint8_t, 64> reserved36{};
    std::uint32_t protocol = 0;
    std::array<std::uint8_t, 24> reserved104{};
    std::array<char, 32> fsnNumber{};
    std::array<char, 32> eapNumber{};
};
static_assert(sizeof(NET_SETTINGS) == 192);
static_assert(offsetof(NET_SETTINGS, serverPort) == 24);
static_assert(offsetof(NET_SETTINGS, protocol) == 100);
static_assert(offsetof(NET_SETTINGS, fsnNumber) == 128);

inline constexpr std::size_t kSerialNumberReplySize = 12;
inline constexpr std::size_t kVersionBlockSize = 9232;
inline constexpr std::size_t kArmHeaderSize = 1040;
inline constexpr std::size_t kAdaptiveLearningSize = 36;
inline constexpr std::size_t kTapeLearningWords = 5;
inline constexpr std::size_t kUpgradeVersionWords = 4;

// Command codes of the station's requests.
namespace command {
inline constexpr std::uint16_t kCisParameters = 0x0311;
inline constexpr std::uint16_t kCaptureCisImage = 0x0312;
inline constexpr std::uint16_t kLightCycle = 0x0313;
inline constexpr std::uint16_t kLightWhite = 0x0314;
inline constexpr std::uint16_t kLightStop = 0x0315;
inline constexpr std::uint16_t kLightOn = 0x0316;
inline constexpr std::uint16_t kLightOff = 0x0317;
inline constexpr std::uint16_t kLinkNotify = 0x0320;
inline constexpr std::uint16_t kStatus = 0x0502;
inline constexpr std::uint16_t kReadNetSettings = 0x0503;
inline constexpr std::uint16_t kWriteNetSettings = 0x0504;
inline constexpr std::uint16_t kReadSerialNumber = 0x0703;
inline constexpr std::uint16_t kSetMachineTime = 0x0704;
inline constexpr std::uint16_t kReadSettings = 0x0707;
inline constexpr std::uint16_t kWriteSettings = 0x0708;
inline constexpr std::uint16_t kWriteBlacklist = 0x070B;
inline constexpr std::uint16_t kReadBlacklist = 0x070C;
inline constexpr std::uint16_t kOldDspImage = 0x0913;
inline constexpr std::uint16_t kQueryArmUpgrade = 0x0914;
inline constexpr std::uint16_t kReadVersionBlock = 0x0916;
inline constexpr std::uint16_t kArmProgram = 0x0917;
inline constexpr std::uint16_t kResourceBlock = 0x0918;
inline constexpr std::uint16_t kEndUpgrade = 0x0919;
inline constexpr std::uint16_t kArmHeader = 0x091A;
inline constexpr std::uint16_t kOldFpgaImage = 0x0921;
inline constexpr std::uint16_t kDspImage = 0x0922;
inline constexpr std::uint16_t kFpgaImage = 0x0923;
inline constexpr std::uint16_t kEnterArmUpgrade = 0x0924;
inline constexpr std::uint16_t kUpgradeHandshake = 0x0925;
inline constexpr std::uint16_t kSetPotentiometers = 0x0F00;
inline constexpr std::uint16_t kReadMachineState = 0x0F01;
inline constexpr std::uint16_t kRheostatDebug = 0x0F02;
inline constexpr std::uint16_t kSaveToFlash = 0x0F03;
inline constexpr std::uint16_t kReloadFromFlash = 0x0F04;
inline constexpr std::uint16_t kTapeLearning = 0x0F05;
inline constexpr std::uint16_t kAdaptiveLearning = 0x0F06;
inline constexpr std::uint16_t kReadDeviceStatus = 0x0F07;
}  // namespace command

}  // namespace ostrevan
