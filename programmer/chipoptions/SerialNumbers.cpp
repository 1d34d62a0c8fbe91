/*
 * Builds, steps and shows the auto-increment serial number. The settings become a little-endian
 * record: mode, address, length and flags as 32-bit words at bytes 0, 4, 8 and 12, up to 16 value
 * bytes from byte 16, and the step at byte 36. StepSerialNo decodes the value to a binary number,
 * adds the step and encodes the sum in the same format. SerialNoRangeOf uses 128-bit arithmetic to
 * find the largest number and the steps left, and StampSerialNo writes the value bytes into a
 * loaded image.
 */
#include "SerialNumbers.h"

#include "EngineText.h"
#include "Helpers.h"
#include "PrivateProfile.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>

namespace brimvo {

namespace {

// This is the largest byte count the LE helpers accept, and also the size of MultiplyBytesLE's
// scratch sum.
constexpr int MaxByteNumber = 32;
// Value bytes a record holds; lengths read from edits or records are capped here.
constexpr std::uint32_t MaxSerialLength = 16;

bool ByteCountValid(int n)
{
    return n >= 1 && n <= MaxByteNumber;
}

bool IsHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool HasHexPrefix(const std::string& text)
{
    // A digit must follow the prefix, so "0x" alone is read as decimal text.
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Every character that is not a digit of the kind becomes '0'.
std::string Repaired(std::string text, bool hex)
{
    for (char& c : text)
        if (!(hex ? IsHexDigit(c) : IsDecimalDigit(c)))
            c = '0';
    return text;
}

void ReverseFirst(SerialNoValue& value, std::uint32_t length)
{
    // Switches the first length bytes between little- and big-endian order; the rest stay put.
    std::reverse(value.begin(), value.begin() + length);
}

// number := number * factor + digit over all 16 bytes.
void ShiftInDigit(SerialNoValue& number, int factor, int digit)
{
    // For example, number 0x0C with factor 10 and digit 3 gives 0x7B (123).
    MultiplyBytesLE(number.data(), static_cast<int>(number.size()), factor);
    SerialNoValue addend{};
    addend[0] = static_cast<std::uint8_t>(digit);
    AddBytesLE(number.data(), addend.data(), static_cast<int>(number.size()));
}

// The low length bytes of binary as packed BCD (modulo 10^32).
SerialNoValue ToBcd(const SerialNoValue& binary, std::uint32_t length)
{
    // Each nibble of binary, from the low one up, adds its value times the matching power of 16,
    // with power kept in BCD. For example, for 0x2A, power 1 is added ten times (0x10), power
    // becomes 0x16 and is added twice, giving 0x42.
    constexpr int n = static_cast<int>(std::tuple_size_v<SerialNoValue>);
    SerialNoValue bcd{};
    SerialNoValue power{};
    power[0] = 1;
    // Repeated BCD addition stands in for multiplication.
    const auto addTimes = [](SerialNoValue& sum, const SerialNoValue& addend, int times) {
        for (int i = 0; i < times; ++i)
            AddBcdBytesLE(sum.data(), addend.data(), n);
    };
    const auto timesSixteen = [&addTimes](SerialNoValue& value) {
        SerialNoValue product{};
        addTimes(product, value, 16);
        value = product;
    };
    for (std::uint32_t j = 0; j < length; ++j) {
        addTimes(bcd, power, binary[j] & 0x0F);
        timesSixteen(power);
        addTimes(bcd, power, binary[j] >> 4);
        timesSixteen(power);
    }
    return bcd;
}

// A value (least significant byte first) as medInit shows it after a step.
std::string ValueText(const SerialNoValue& w, const SerialNoRecordFields& f)
{
    // Digits go from the highest byte down. BinHex and BCD bytes print as two hex digits each and
    // ASCII bytes as their characters; any other mode gives an empty text.
    std::string text = f.mode == SerialNoBinHex ? "0x" : "";
    for (std::uint32_t j = f.length; j-- > 0;) {
        if (f.mode == SerialNoBinHex || f.mode == SerialNoBcdDecimal)
            text += HexByteText(w[j]);
        else if (f.mode == SerialNoAsciiDecimal)
            text += static_cast<char>(w[j]);
    }
    return text;
}

}  // namespace

SerialNoSettings ReadSerialNoSettings(const PrivateProfile& profile)
{
    const SerialNoSettings d;
    SerialNoSettings s;
    // Any nonzero stored value reads as 1; each fallback is the default-constructed setting.
    s.cbUseID = profile.ReadInteger(SerialNoSection, "cbUseID", d.cbUseID) != 0 ? 1 : 0;
    s.medAddress = profile.ReadString(SerialNoSection, "medAddress", d.medAddress);
    s.medLength = profile.ReadString(SerialNoSection, "medLength", d.medLength);
    s.medInit = profile.ReadString(SerialNoSection, "medInit", d.medInit);
    s.medIncLen = profile.ReadString(SerialNoSection, "medIncLen", d.medIncLen);
    s.rgEndian = profile.ReadInteger(SerialNoSection, "rgEndian", d.rgEndian);
    s.rgSnInFlashOrEeprom = profile.ReadInteger(SerialNoSection, "rgSnInFlashOrEeprom", d.rgSnInFlashOrEeprom);
    s.cbSerialNoFormat = profile.ReadInteger(SerialNoSection, "cbSerialNoFormat", d.cbSerialNoFormat);
    return s;
}

void WriteSerialNoSettings(PrivateProfile& profile, const SerialNoSettings& s)
{
    profile.WriteInteger(SerialNoSection, "cbUseID", s.cbUseID != 0 ? 1 : 0);
    profile.WriteString(SerialNoSection, "medAddress", s.medAddress);
    profile.WriteString(SerialNoSection, "medLength", s.medLength);
    profile.WriteString(SerialNoSection, "medInit", s.medInit);
    profile.WriteString(SerialNoSection, "medIncLen", s.medIncLen);
    profile.WriteInteger(SerialNoSection, "rgEndian", s.rgEndian);
    profile.WriteInteger(SerialNoSection, "rgSnInFlashOrEeprom", s.rgSnInFlashOrEeprom);
    profile.WriteInteger(SerialNoSection, "cbSerialNoFormat", s.cbSerialNoFormat);
}

int MultiplyBytesLE(std::uint8_t* number, int n, int factor)
{
    // An n outside 1 to 32 returns -1 and leaves number unchanged.
    if (!ByteCountValid(n))
        return -1;
    std::array<std::uint8_t, MaxByteNumber> sum{};
    // Multiplies by repeated addition into a zeroed sum, so the result wraps modulo 256^n and a
    // factor of zero or less yields 0.
    for (int i = 0; i < factor; ++i)
        AddBytesLE(sum.data(), number, n);
    std::copy_n(sum.begin(), n, number);
    return 0;
}

int AddBytesLE(std::uint8_t* number, const std::uint8_t* addend, int n)
{
    if (!ByteCountValid(n))
        return -1;
    unsigned carry = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned sum = number[i] + addend[i] + carry;
        number[i] = static_cast<std::uint8_t>(sum);
        // Carry out of the top byte is dropped, so the sum wraps modulo 256^n.
        carry = sum >> 8;
    }
    return 0;
}

int AddBcdBytesLE(std::uint8_t* number, const std::uint8_t* addend, int n)
{
    if (!ByteCountValid(n))
        return -1;
    unsigned carry = 0;
    for (int i = 0; i < n; ++i) {
        unsigned low = (number[i] & 0x0Fu) + (addend[i] & 0x0Fu) + carry;
        // Decimal adjust: a nibble above 9 gets 6 added so that it passes 16 and carries. For
        // example, 0x09 + 0x01 gives low 16, high 0x10 and byte 0x10.
        if (low > 9)
            low += 6;
        unsigned high = (number[i] & 0xF0u) + (addend[i] & 0xF0u) + (low >= 16 ? 16u : 0u);
        if (high > 0x90)
            high += 0x60;
        number[i] = static_cast<std::uint8_t>((high & 0xF0u) + (low & 0x0Fu));
        // A high digit above 9 likewise carries into the next byte.
        carry = high >= 0x100 ? 1 : 0;
    }
    return 0;
}

std::optional<std::uint32_t> ReadSerialNumberText(const std::string& text)
{
    const bool hex = HasHexPrefix(text);
    // Non-digits become '0' rather than failing, so only an empty digit string gives nothing.
    std::string digits = Repaired(hex ? text.substr(2) : text, hex);
    if (digits.empty())
        return std::nullopt;
    // Leading zeros are stripped but one digit is kept, so "000" reads 0 and the sixteen-digit
    // limit counts only significant digits.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    std::uint64_t value = 0;
    if (hex) {
        // Sixteen hexadecimal digits still fit (as a negative number).
        if (digits.size() > 16)
            return std::nullopt;
        for (char c : digits)
            value = value * 16 + static_cast<std::uint64_t>(HexDigitValue(c));
    } else {
        constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
        for (char c : digits) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Decimal values above the largest int64_t are rejected before they can overflow.
            if (value > (limit - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
    }
    // Only the low 32 bits are returned.
    return static_cast<std::uint32_t>(value);
}

// Returns the first of medAddress, medLength and medIncLen that reads as no number, or an empty
// name when all of them read; medInit is not checked here.
std::string UnreadableSerialNoEdit(const SerialNoSettings& s)
{
    const std::pair<const char*, const std::string*> edits[] = {
        {"medAddress", &s.medAddress}, {"medLength", &s.medLength}, {"medIncLen", &s.medIncLen}};
    for (const auto& [name, text] : edits)
        if (!ReadSerialNumberText(*text))
            return name;
    return {};
}

SerialNoRecordBytes BuildSerialNoRecord(const SerialNoSettings& s)
{
    SerialNoRecordBytes record{};
    // With numbers off, the whole record stays zero, mode included.
    if (s.cbUseID == 0)
        return record;
    // No item chosen (-1) gives 0 as well.
    const int format = s.cbSerialNoFormat + 1;
    // Only formats 1 to 3 become the mode; anything else is SerialNoOff.
    const std::uint32_t mode = format >= 1 && format <= 3 ? static_cast<std::uint32_t>(format) : SerialNoOff;
    const std::uint32_t address = ReadSerialNumberText(s.medAddress).value_or(0);
    // Length is forced even and capped: 5 gives 4, and 17 gives 16.
    const std::uint32_t length = std::min(ReadSerialNumberText(s.medLength).value_or(0) & 0xFEu, MaxSerialLength);
    const std::uint32_t step = ReadSerialNumberText(s.medIncLen).value_or(0);

    SerialNoValue value{};
    const std::string& init = s.medInit;
    // BinHex reads 0x-prefixed text as hex digits and other text as decimal. BCD packs each
    // decimal digit into a nibble and takes only the first 32 characters.
    if (mode == SerialNoBinHex && HasHexPrefix(init)) {
        for (char c : Repaired(init.substr(2), true))
            ShiftInDigit(value, 16, HexDigitValue(c));
    } else if (mode == SerialNoBinHex) {
        for (char c : Repaired(init, false))
            ShiftInDigit(value, 10, c - '0');
    } else if (mode == SerialNoBcdDecimal) {
        for (char c : Repaired(init.substr(0, 32), false))
            ShiftInDigit(value, 16, c - '0');
    } else if (mode == SerialNoAsciiDecimal) {
        // ASCII keeps the first 16 characters as digit characters, with the last digit in byte 0
        // and unused bytes '0'. For example, "42" stores '2', then '4', then '0's.
        const std::string digits = Repaired(init.substr(0, 16), false);
        value.fill('0');
        std::copy(digits.rbegin(), digits.rend(), value.begin());
    }

    std::uint32_t flags = 0;
    // Big-endian puts the most significant of the length bytes first; only the value is reversed,
    // not the header words.
    if (s.rgEndian == 1) {
        flags |= SerialNoBigEndian;
        ReverseFirst(value, length);
    }
    if (s.rgSnInFlashOrEeprom == 1)
        flags |= SerialNoInEeprom;

    WriteU32LE(&record[0], mode);
    WriteU32LE(&record[4], address);
    WriteU32LE(&record[8], length);
    WriteU32LE(&record[12], flags);
    // Only length value bytes are copied; the rest of bytes 16 to 31 stay 0.
    std::copy_n(value.begin(), length, record.begin() + 16);
    WriteU32LE(&record[36], step);
    return record;
}

SerialNoRecordFields SerialNoFields(const SerialNoRecordBytes& record)
{
    SerialNoRecordFields fields{};
    fields.mode = ReadU32LE(&record[0]);
    fields.address = ReadU32LE(&record[4]);
    // The cap keeps every loop over length inside the 16 value bytes.
    fields.length = std::min(ReadU32LE(&record[8]), MaxSerialLength);
    fields.flags = ReadU32LE(&record[12]);
    std::copy_n(record.begin() + 16, fields.value.size(), fields.value.begin());
    fields.step = ReadU32LE(&record[36]);
    return fields;
}

SteppedSerialNo StepSerialNo(const SerialNoRecordBytes& record)
{
    const SerialNoRecordFields f = SerialNoFields(record);
    SerialNoValue v = f.value;
    const bool bigEndian = (f.flags & SerialNoBigEndian) != 0;
    // The decoding below works on least-significant-first bytes; w is reversed back after its text
    // is made.
    if (bigEndian)
        ReverseFirst(v, f.length);

    SerialNoValue number{};
    if (f.mode == SerialNoBinHex) {
        number = v;
    } else if (f.mode == SerialNoBcdDecimal || f.mode == SerialNoAsciiDecimal) {
        // BCD and ASCII values are rebuilt as a binary number from the most significant digit
        // down.
        for (std::uint32_t j = f.length; j-- > 0;) {
            if (f.mode == SerialNoBcdDecimal) {
                ShiftInDigit(number, 10, v[j] >> 4);
                ShiftInDigit(number, 10, v[j] & 0x0F);
            } else {
                ShiftInDigit(number, 10, v[j] - '0');
            }
        }
    }
    // The 32-bit step is widened to the value's width before the add, which wraps at 16 bytes.
    SerialNoValue step{};
    WriteU32LE(step.data(), f.step);
    AddBytesLE(number.data(), step.data(), static_cast<int>(number.size()));

    SteppedSerialNo next;
    SerialNoValue& w = next.value;
    if (f.mode == SerialNoBinHex) {
        w = number;
    } else if (f.mode == SerialNoBcdDecimal) {
        w = ToBcd(number, f.length);
    } else if (f.mode == SerialNoAsciiDecimal) {
        // Each decimal digit k comes from nibble k%2 of BCD byte k/2 and is stored as its
        // character, least significant first.
        const SerialNoValue bcd = ToBcd(number, f.length);
        w = bcd;
        for (std::uint32_t k = 0; k < f.length; ++k)
            w[k] = static_cast<std::uint8_t>(HexDigitText(bcd[k / 2] >> (4 * (k % 2))));
    }

    // The text is made while w is still least significant first, as ValueText expects.
    next.text = ValueText(w, f);
    if (bigEndian)
        ReverseFirst(w, f.length);
    return next;
}

std::string SerialNoValueText(const SerialNoRecordBytes& record)
{
    const SerialNoRecordFields f = SerialNoFields(record);
    SerialNoValue v = f.value;
    if ((f.flags & SerialNoBigEndian) != 0)
        ReverseFirst(v, f.length);
    return ValueText(v, f);
}

namespace {

// 128 bits hold every number of up to 16 bytes.
__extension__ typedef unsigned __int128 Wide;
constexpr Wide WideMax = ~Wide{0};

// digits in base 10 or 16; nothing when the value passes 128 bits.
std::optional<Wide> WideValue(const std::string& digits, unsigned base)
{
    Wide value = 0;
    for (char c : digits) {
        const unsigned digit = static_cast<unsigned>(base == 16 ? HexDigitValue(c) : c - '0');
        // Stops value * base + digit from passing 128 bits before it is computed.
        if (value > (WideMax - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// medInit's number as BuildSerialNoRecord reads its digits, without cutting it to its bytes.
std::optional<Wide> TypedValue(const std::string& init, std::uint32_t mode)
{
    if (mode == SerialNoBinHex && HasHexPrefix(init))
        return WideValue(Repaired(init.substr(2), true), 16);
    // Every mode except 0x-prefixed BinHex reads decimal digits, and unlike BuildSerialNoRecord no
    // characters are cut off.
    return WideValue(Repaired(init, false), 10);
}

Wide LargestValue(std::uint32_t mode, std::uint32_t length)
{
    Wide largest = 1;
    // BinHex counts two hex digits a byte, BCD two decimal digits a byte and ASCII one decimal
    // digit a byte. For example, 2 BCD bytes give 9999 and 2 BinHex bytes give 0xFFFF.
    const std::uint32_t digits = mode == SerialNoBinHex ? 2 * length : mode == SerialNoBcdDecimal ? 2 * length : length;
    const unsigned base = mode == SerialNoBinHex ? 16 : 10;
    // 16^32 does not fit in 128 bits, so the full length returns the largest Wide.
    if (mode == SerialNoBinHex && length == MaxSerialLength)
        return WideMax;
    for (std::uint32_t i = 0; i < digits; ++i)
        largest *= base;
    return largest - 1;
}

// value as medInit shows a stepped number: at least the bytes' width of
// digits, more when it does not fit them.
std::string WideText(Wide value, std::uint32_t mode, std::uint32_t length)
{
    const bool hex = mode == SerialNoBinHex;
    // For example, 42 in BinHex with 2 bytes shows "0x002A"; ASCII pads to length digits and the
    // other modes to two digits a byte.
    const std::size_t width = mode == SerialNoAsciiDecimal ? length : 2 * length;
    std::string digits;
    do {
        digits.insert(digits.begin(), HexDigitText(static_cast<unsigned>(value % (hex ? 16 : 10))));
        value /= hex ? 16 : 10;
    } while (value != 0);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return (hex ? "0x" : "") + digits;
}

}  // namespace

SerialNoRange SerialNoRangeOf(const SerialNoSettings& settings)
{
    const SerialNoRecordFields f = SerialNoFields(BuildSerialNoRecord(settings));
    SerialNoRange range;
    // A record whose mode is SerialNoOff returns the default range.
    if (f.mode == SerialNoOff)
        return range;
    const Wide largest = LargestValue(f.mode, f.length);
    range.largestText = WideText(largest, f.mode, f.length);
    const std::optional<Wide> value = TypedValue(settings.medInit, f.mode);
    // fits compares medInit as typed, not the cut value the record stores, against what the bytes
    // can hold.
    range.fits = value && *value <= largest;
    if (!value)
        return range;
    if (*value > WideMax - f.step) {
        // Past 128 bits: a 1 before as many zeros as the bytes hold digits,
        // which no number of this length fits.
        const std::string prefix = f.mode == SerialNoBinHex ? "0x" : "";
        const std::size_t width = WideText(0, f.mode, f.length).size() - prefix.size();
        range.nextText = prefix + "1" + std::string(width, '0');
    } else if (*value + f.step <= largest) {
        // When the stepped number fits, nextText is exactly what StepSerialNo produces.
        range.nextText = StepSerialNo(BuildSerialNoRecord(settings)).text;
    } else {
        // Otherwise the true sum is shown, wider than the bytes, so the overflow is visible.
        range.nextText = WideText(*value + f.step, f.mode, f.length);
    }
    if (range.fits && f.step != 0) {
        // For example, largest 9999, value 9990 and step 3 leave 3 more steps.
        const Wide left = (largest - *value) / f.step;
        // The count is clamped to the largest uint64_t.
        range.left = left > Wide{UINT64_MAX} ? UINT64_MAX : static_cast<std::uint64_t>(left);
    }
    return range;
}

std::optional<std::string> StampSerialNo(const SerialNoRecordBytes& record, LoadedImage image,
                                         const std::string& valueText, int language)
{
    const SerialNoRecordFields f = SerialNoFields(record);
    // Numbers on without a format (mode 0) stamp zero bytes: the record
    // then holds a zero value of the set length.
    if ((f.flags & SerialNoInEeprom) != 0)
        return std::nullopt;
    std::uint32_t lowest = 0;
    std::uint32_t highest = 0;
    std::uint32_t count = 0;
    // Bytes are written one at a time at address + i, and any byte outside the loaded range or the
    // buffer is skipped rather than failing the stamp.
    for (std::uint32_t i = 0; i < f.length; ++i) {
        const std::uint32_t a = f.address + i;
        // Inside the loaded range, and inside the buffer whatever the range says.
        if (a < image.start || a > image.end || a < image.base || a - image.base >= image.buffer.size())
            continue;
        image.buffer[a - image.base] = f.value[i];
        if (count == 0 || a < lowest)
            lowest = a;
        if (count == 0 || a > highest)
            highest = a;
        ++count;
    }
    // When no byte lands in the image there is no log line, as with EEPROM placement above.
    if (count == 0)
        return std::nullopt;
    // The line shows valueText, the lowest and highest written addresses, and count buffer bytes
    // read from the lowest address.
    std::string line = (language == 0 ? "自动增量：" : "AutoIncrement:") + valueText + "==>0x" + HexWordText(lowest)
        + "-0x" + HexWordText(highest) + " ";
    for (std::uint32_t i = 0; i < count; ++i)
        line += HexByteText(image.buffer[lowest + i - image.base]) + " ";
    return line;
}

std::string UnusableSerialNoText(const std::string& edit, int language)
{
    // Looks up the edit's label; an unknown edit name is shown as it is.
    const auto* named = std::find_if(std::begin(SerialNoEditLabels), std::end(SerialNoEditLabels),
                                     [&](const SerialNoEditLabel& l) { return edit == l.edit; });
    const std::string label = named == std::end(SerialNoEditLabels) ? edit
                              : language == 0                        ? named->chinese
                                                                     : named->english;
    // Language 0 chooses Chinese text and any other value English, here and in the line builders
    // below.
    return language == 0 ? "自动增量设定中\"" + label + "\"不是可用的数（空白或超出64位范围），请在自动增量设定中改正"
                         : "AutoIncrement: \"" + label + "\" is not a usable number (empty or beyond 64 bits); "
                           "correct it in Setting AutoIncrement";
}

std::string SteppedSerialNoLine(const std::string& text, int language)
{
    return (language == 0 ? "烧录成功，自动增量增加为：" : "ISP Ok,Auto Increment To:") + text;
}

std::string HandheldSteppedSerialNoLine(const std::string& text, int language)
{
    return (language == 0 ? "自动增量增加为：" : "Auto Increment To:") + text;
}

std::string SerialNoDemoText(const SerialNoRecordBytes& record, int language)
{
    const SerialNoRecordFields f = SerialNoFields(record);
    const bool chinese = language == 0;
    std::string text = chinese ? "递增演示:" : "Increment Demo:";
    text += "\r\n";
    // The range covers length bytes from address, the bytes StampSerialNo writes.
    text += (chinese ? "影响地址范围:0x" : "Result Range:0x") + HexWordText(f.address) + "-0x"
        + HexWordText(f.address + f.length - 1) + "\r\n";
    text += chinese ? "递增后的内容:" : "Result Content:";
    for (std::uint32_t i = 0; i < f.length; ++i)
        text += " " + HexByteText(f.value[i]);
    return text;
}

}  // namespace brimvo
