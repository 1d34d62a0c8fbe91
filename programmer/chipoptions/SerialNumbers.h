#pragma once

// Auto-increment serial numbers: the serial-number dialog's settings, the
// 64-byte SerialNoRecord built from them, stamping the number into the
// image and stepping it. Plain byte arithmetic, no widgets.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brimvo {

class PrivateProfile;

inline constexpr const char* SerialNoSection = "fmSerialNoSetting";

// The dialog's controls as the settings file keeps them.
struct SerialNoSettings {
    int cbUseID = 0;
    std::string medAddress = "0x08000000";
    std::string medLength = "16";
    std::string medInit = "4";
    std::string medIncLen = "1";
    int rgEndian = 0;             // 1 big endian
    int rgSnInFlashOrEeprom = 0;  // 1 EEPROM
    int cbSerialNoFormat = 0;     // BIN_Hex, BCD_Decimal, ASCII_Decimal

    bool operator==(const SerialNoSettings&) const = default;
};

SerialNoSettings ReadSerialNoSettings(const PrivateProfile& profile);
void WriteSerialNoSettings(PrivateProfile& profile, const SerialNoSettings& settings);

// Byte numbers, least significant byte first, n from 1 to 32 bytes; each
// returns 0, or -1 without touching anything when n is outside that range.
int MultiplyBytesLE(std::uint8_t* number, int n, int factor);
int AddBytesLE(std::uint8_t* number, const std::uint8_t* addend, int n);
int AddBcdBytesLE(std::uint8_t* number, const std::uint8_t* addend, int n);

// An address, length or step text: "0x"/"0X" then hexadecimal, else
// decimal, characters of the wrong kind counting as '0'; the low 32 bits.
// Nothing when the text is empty or its value does not fit 64 bits.
std::optional<std::uint32_t> ReadSerialNumberText(const std::string& text);

// The dialog's labels of the three number edits, which the refusal below
// names the edit by.
struct SerialNoEditLabel {
    const char* edit;
    const char* label;
    const char* chinese;
    const char* english;
};
inline constexpr SerialNoEditLabel SerialNoEditLabels[] = {
    {"medAddress", "lbAddress", "存放地址:", "StartAddress:"},
    {"medLength", "lbLength", "字节数:", "Length:"},
    {"medIncLen", "lbIncLen", "增量步长:", "Step:"},
};

// The edit among medAddress, medLength and medIncLen whose text cannot be
// read, or empty when all can.
std::string UnreadableSerialNoEdit(const SerialNoSettings& settings);
// The line that refuses a run or a build over such an edit, naming it by
// its label.
std::string UnusableSerialNoText(const std::string& edit, int language);

using SerialNoRecordBytes = std::array<std::uint8_t, 64>;
using SerialNoValue = std::array<std::uint8_t, 16>;

enum SerialNoMode : std::uint32_t { SerialNoOff = 0, SerialNoBinHex = 1, SerialNoBcdDecimal = 2, SerialNoAsciiDecimal = 3 };
inline constexpr std::uint32_t SerialNoBigEndian = 1;
inline constexpr std::uint32_t SerialNoInEeprom = 2;

// All zero when serial numbers are off. Unreadable number texts count 0
// (callers check UnreadableSerialNoEdit first).
SerialNoRecordBytes BuildSerialNoRecord(const SerialNoSettings& settings);

struct SerialNoRecordFields {
    std::uint32_t mode;
    std::uint32_t address;
    std::uint32_t length;
    std::uint32_t flags;
    SerialNoValue value;  // memory order
    std::uint32_t step;
};
SerialNoRecordFields SerialNoFields(const SerialNoRecordBytes& record);

// The next number: its value in memory order and its text as medInit shows it.
struct SteppedSerialNo {
    SerialNoValue value{};
    std::string text;
};
SteppedSerialNo StepSerialNo(const SerialNoRecordBytes& record);

// Where the number stands in the room its bytes give it, read from medInit
// at full width (a text wider than its bytes is not cut down here): a
// number that does not fit is never stamped, and a step never wraps round.
struct SerialNoRange {
    bool fits = true;         // the number fits its bytes
    std::uint64_t left = 0;   // numbers after it that still fit (at most 2^64 - 1)
    std::string nextText;     // the number after it, as medInit shows it; wider than its bytes when it does not fit
    std::string largestText;  // the largest number the bytes hold
};
SerialNoRange SerialNoRangeOf(const SerialNoSettings& settings);

// The record's value as a step writes it into medInit ("0x00000100" for a
// 4-byte BIN_Hex number, whatever text the operator typed for it).
std::string SerialNoValueText(const SerialNoRecordBytes& record);

// The loaded image as the stamp sees it: buffer[0] stands for base.
struct LoadedImage {
    std::span<std::uint8_t> buffer;
    std::uint32_t base = 0;
    std::uint32_t start = 0;  // ImageStart
    std::uint32_t end = 0;    // ImageEnd, inclusive
};

// Writes the value's bytes that fall inside the loaded range (none for a
// number kept in EEPROM). Returns the result-list line, or nothing when no
// byte was written.
std::optional<std::string> StampSerialNo(const SerialNoRecordBytes& record, LoadedImage image,
                                         const std::string& valueText, int language);

// The line after a successful run.
std::string SteppedSerialNoLine(const std::string& text, int language);
// The line after the handheld programmed a chip, whose outcome only the
// handheld's result text tells.
std::string HandheldSteppedSerialNoLine(const std::string& text, int language);
// The dialog's demonstration text: three lines joined by CR LF.
std::string SerialNoDemoText(const SerialNoRecordBytes& record, int language);

}  // namespace brimvo
