// Serial numbers: reading the dialog's texts, the record, stepping the number
// in its three encodings and both byte orders, and stamping it into the image.

#include "EngineText.h"
#include "SerialNumbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

namespace brimvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum Format { Bin = 0, Bcd = 1, AsciiDigits = 2 };

// Builds settings with numbering switched on (cbUseID 1) and the given dialog texts; rgEndian 1
// asks for big-endian storage and 0 for little-endian. The address and the flash/EEPROM choice
// keep their defaults unless a test sets them afterwards.
SerialNoSettings On(int format, const std::string& length, const std::string& init, const std::string& step,
                    bool bigEndian = false)
{
    SerialNoSettings s;
    s.cbUseID = 1;
    s.cbSerialNoFormat = format;
    s.medLength = length;
    s.medInit = init;
    s.medIncLen = step;
    s.rgEndian = bigEndian ? 1 : 0;
    return s;
}

// Copies only the first `length` bytes of the record's value field, so comparisons ignore the zero
// padding after the number and an empty expectation matches a length of 0.
Bytes ValueBytes(const SerialNoRecordBytes& record)
{
    const SerialNoRecordFields f = SerialNoFields(record);
    return Bytes(f.value.begin(), f.value.begin() + f.length);
}

// ASCII-format expectations are written as text; each character becomes its byte, so "21" gives
// {0x32, 0x31}.
Bytes Ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(SerialNumberText, HexWithPrefixDecimalOtherwiseRepairedAndCutTo32Bits)
{
    // A nullopt value means the text is refused outright, rather than repaired or cut to 32 bits.
    struct Case {
        std::string text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"0x08000000", 0x08000000},
        {"0X10", 16},
        {"0x12G4", 0x1204},  // G counts 0
        {"16", 16},
        {"-5", 5},           // the sign counts 0
        {"1a2", 102},
        {"0x", 0},           // too short for the prefix: decimal "00"
        {"4294967296", 0},   // low 32 bits
        {"9223372036854775807", 0xFFFFFFFF},
        {"0xFFFFFFFFFFFFFFFF", 0xFFFFFFFF},
        {"0x000000000000000000000001", 1},  // leading zeros do not overflow
        {"", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"0x10000000000000000", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadSerialNumberText(c.text), c.value) << c.text;

    // Default settings contain no unreadable edit, so the check returns an empty name.
    SerialNoSettings s;
    EXPECT_EQ(UnreadableSerialNoEdit(s), "");
    s.medIncLen = "";
    EXPECT_EQ(UnreadableSerialNoEdit(s), "medIncLen");
    // The step is still empty here, yet the length is the edit named, so the check reaches
    // medLength before medIncLen.
    s.medLength = "99999999999999999999";
    EXPECT_EQ(UnreadableSerialNoEdit(s), "medLength");
}

TEST(SerialNumberRecord, FieldsLittleEndianAndZeroWhenOff)
{
    SerialNoSettings s = On(Bin, "4", "0x11223344", "0x10", true);
    s.medAddress = "0x08001000";
    s.rgSnInFlashOrEeprom = 1;
    const SerialNoRecordBytes record = BuildSerialNoRecord(s);
    // Little-endian 32-bit fields: flag 1 at offset 0, the address 0x08001000 at 4, length 4 at 8,
    // and 3 at 12 for this binary, big-endian, EEPROM choice. The value 0x11223344 starts at 16,
    // most significant byte first, and the step 0x10 sits at 36.
    const Bytes expected = {1, 0, 0, 0, 0x00, 0x10, 0x00, 0x08, 4, 0, 0, 0, 3, 0, 0, 0,
                            0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0x10, 0, 0, 0};
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 40), expected);
    EXPECT_TRUE(std::all_of(record.begin() + 40, record.end(), [](std::uint8_t b) { return b == 0; }));

    // With numbering off the whole record is zero, even though every other setting is still filled
    // in.
    s.cbUseID = 0;
    const SerialNoRecordBytes off = BuildSerialNoRecord(s);
    EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](std::uint8_t b) { return b == 0; }));

    // Lengths: bit 0 and everything above bit 7 cleared, then at most 16;
    // a format beyond the list is mode 0.
    for (const auto& [text, length] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"1", 0}, {"3", 2}, {"17", 16}, {"258", 2}, {"0x0E", 14}})
        EXPECT_EQ(SerialNoFields(BuildSerialNoRecord(On(Bin, text, "0", "1"))).length, length) << text;
    // The codes 3 and -1 sit just outside 0..2, one on each side, and both give mode 0.
    EXPECT_EQ(SerialNoFields(BuildSerialNoRecord(On(3, "4", "0", "1"))).mode, 0u);
    EXPECT_EQ(SerialNoFields(BuildSerialNoRecord(On(-1, "4", "0", "1"))).mode, 0u);
}

// The value as typed, the number in memory, and the number after one step.
TEST(SerialNumberStep, EveryEncodingInBothByteOrders)
{
    // Each case has the settings, the value bytes after building, and the text and value bytes
    // that one step produces.
    struct Case {
        const char* what;
        SerialNoSettings settings;
        Bytes stored;
        std::string nextText;
        Bytes nextStored;
    };
    // Decimal 259 is 0x0103 and is stored low byte first as {03, 01}. Over-long BCD text keeps its
    // first 32 digits and then the low four (9012); ASCII text keeps its first 16 digits and then
    // the low four (3456). A length of 1 clears to 0, so nothing is stored and the stepped text is
    // "0x" or empty.
    const Case cases[] = {
        {"hex text", On(Bin, "4", "0x00000004", "1"), {4, 0, 0, 0}, "0x00000005", {5, 0, 0, 0}},
        {"decimal text", On(Bin, "2", "259", "1"), {0x03, 0x01}, "0x0104", {0x04, 0x01}},
        {"repaired hex digit", On(Bin, "2", "0x12G4", "1"), {0x04, 0x12}, "0x1205", {0x05, 0x12}},
        {"binary wraps", On(Bin, "2", "0xFFFF", "1"), {0xFF, 0xFF}, "0x0000", {0, 0}},
        {"binary big endian", On(Bin, "4", "0x01020304", "0x100", true), {1, 2, 3, 4}, "0x01020404", {1, 2, 4, 4}},
        {"binary wraps big endian", On(Bin, "4", "0xFFFFFFFF", "2", true), {0xFF, 0xFF, 0xFF, 0xFF}, "0x00000001",
         {0, 0, 0, 1}},
        {"binary text wider than the number", On(Bin, "2", "0x123456", "1"), {0x56, 0x34}, "0x3457", {0x57, 0x34}},
        {"bcd wraps", On(Bcd, "2", "9999", "1"), {0x99, 0x99}, "0000", {0, 0}},
        {"bcd carries", On(Bcd, "2", "0199", "1"), {0x99, 0x01}, "0200", {0x00, 0x02}},
        // 9999 + 60000 = 69999, modulo 256^2 first: 4463.
        {"bcd modulo 256^length first", On(Bcd, "2", "9999", "60000"), {0x99, 0x99}, "4463", {0x63, 0x44}},
        {"bcd big endian", On(Bcd, "2", "1234", "1", true), {0x12, 0x34}, "1235", {0x12, 0x35}},
        {"bcd text over 32 digits", On(Bcd, "2", "1234567890123456789012345678901234", "1"), {0x12, 0x90}, "9013",
         {0x13, 0x90}},
        {"bcd large step", On(Bcd, "4", "12345678", "0x10000"), {0x78, 0x56, 0x34, 0x12}, "12411214",
         {0x14, 0x12, 0x41, 0x12}},
        {"ascii little endian", On(AsciiDigits, "4", "12", "1"), Ascii("2100"), "0013", Ascii("3100")},
        {"ascii big endian", On(AsciiDigits, "4", "12", "1", true), Ascii("0012"), "0013", Ascii("0013")},
        {"ascii wraps", On(AsciiDigits, "2", "99", "1"), Ascii("99"), "00", Ascii("00")},
        {"ascii text over 16 digits", On(AsciiDigits, "4", "12345678901234567", "1"), Ascii("6543"), "3457",
         Ascii("7543")},
        {"ascii repaired", On(AsciiDigits, "2", "a7", "3"), Ascii("70"), "10", Ascii("01")},
        {"length 1 binary", On(Bin, "1", "0x55", "1"), {}, "0x", {}},
        {"length 1 bcd", On(Bcd, "1", "55", "1"), {}, "", {}},
        {"length 1 ascii", On(AsciiDigits, "1", "5", "1"), {}, "", {}},
        {"no format", On(-1, "4", "12", "1"), {0, 0, 0, 0}, "", {0, 0, 0, 0}},
    };
    // Every case is checked three ways: the stored bytes, the bytes and text after one step, and a
    // round trip through the stepped text.
    for (const Case& c : cases) {
        const SerialNoRecordBytes record = BuildSerialNoRecord(c.settings);
        EXPECT_EQ(ValueBytes(record), c.stored) << c.what;
        const SteppedSerialNo next = StepSerialNo(record);
        EXPECT_EQ(next.text, c.nextText) << c.what;
        // Only as many bytes as the case lists are compared, so the length-0 cases check the text
        // alone.
        EXPECT_EQ(Bytes(next.value.begin(), next.value.begin() + c.nextStored.size()), c.nextStored) << c.what;
        // The text typed back in gives the same number again.
        SerialNoSettings again = c.settings;
        // Typing the stepped text back into the init edit must rebuild the same bytes and report
        // the same text. That holds even for repaired input such as "a7", whose step text "10" is
        // plain digits.
        again.medInit = next.text;
        EXPECT_EQ(ValueBytes(BuildSerialNoRecord(again)), c.nextStored) << c.what;
        EXPECT_EQ(SerialNoValueText(BuildSerialNoRecord(again)), c.nextText) << c.what;
    }
}

// A record names the number the chip got in one form, however it was typed.
TEST(SerialNumberStep, TheValueTextIsTheFormAStepWrites)
{
    // The text is padded to the full width: 2 hex digits per byte in binary (0x100 becomes
    // 0x00000100 at length 4), 2 digits per byte in BCD, and 1 digit per byte in ASCII.
    const std::pair<SerialNoSettings, std::string> cases[] = {
        {On(Bin, "4", "0x100", "1"), "0x00000100"},
        {On(Bin, "2", "259", "1"), "0x0103"},
        {On(Bin, "2", "0x12G4", "1"), "0x1204"},
        {On(Bin, "4", "0x01020304", "1", true), "0x01020304"},
        {On(Bcd, "2", "12", "1"), "0012"},
        {On(Bcd, "2", "1234", "1", true), "1234"},
        {On(AsciiDigits, "4", "12", "1"), "0012"},
        {On(AsciiDigits, "2", "a7", "1", true), "07"},
    };
    for (const auto& [settings, text] : cases)
        EXPECT_EQ(SerialNoValueText(BuildSerialNoRecord(settings)), text) << settings.medInit;
}

// Against plain 128-bit arithmetic: (number + step) modulo 256^length,
// shown modulo 10^(2 length) in BCD and 10^length in ASCII.
TEST(SerialNumberStep, AgreesWithWideArithmeticForRandomNumbers)
{
    // unsigned __int128 is a GCC/Clang extension; __extension__ keeps pedantic builds from warning
    // about it.
    __extension__ typedef unsigned __int128 Wide;
    std::mt19937 random(17);
    // Writes exactly `digits` zero-padded decimal digits, dropping any higher digits, so the
    // result is the value modulo 10^digits.
    const auto decimal = [](Wide value, unsigned digits) {
        std::string text(digits, '0');
        for (unsigned i = digits; i-- > 0; value /= 10)
            text[i] = static_cast<char>('0' + static_cast<int>(value % 10));
        return text;
    };
    // Writes `bytes` bytes as two uppercase hex digits each, most significant first, the way the
    // binary step text appears.
    const auto hex = [](Wide value, unsigned bytes) {
        std::string text;
        for (unsigned i = bytes; i-- > 0;) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
            text += digits;
        }
        return text;
    };
    for (int round = 0; round < 300; ++round) {
        const int format = static_cast<int>(random() % 3);
        // Lengths are even, from 2 to 16, because the record clears bit 0 of the length and an odd
        // length would not be tested as typed.
        const auto length = static_cast<unsigned>(2 * (1 + random() % 8));
        const auto step = static_cast<std::uint32_t>(random() % 4 == 0 ? random() : random() % 1000);
        const bool bigEndian = random() % 2 == 0;
        Wide number = (static_cast<Wide>(random()) << 96) | (static_cast<Wide>(random()) << 64)
            | (static_cast<Wide>(random()) << 32) | random();
        // 256^16 does not fit in 128 bits, so 0 marks "no reduction"; at that length unsigned
        // overflow of Wide already wraps modulo 2^128.
        const Wide modulus = length == 16 ? 0 : static_cast<Wide>(1) << (8 * length);
        const unsigned digits = format == Bcd ? 2 * length : length;
        Wide decimalModulus = 1;
        // The cap of 38 keeps the product below 2^128, since 10^38 < 2^128 < 10^39; BCD needs at
        // most 32 digits here.
        for (unsigned i = 0; i < digits && i < 38; ++i)
            decimalModulus *= 10;
        std::string init;
        if (format == Bin) {
            // The binary starting value is cut to `length` bytes so the typed hex text is exactly
            // as wide as the number.
            number = modulus ? number % modulus : number;
            init = "0x" + hex(number, length);
        } else {
            // Decimal formats start from a value that fits the digits, so for BCD length 2 that is
            // at most 9999.
            number %= decimalModulus;
            init = decimal(number, digits);
        }
        const SerialNoRecordBytes record =
            BuildSerialNoRecord(On(format, std::to_string(length), init, std::to_string(step), bigEndian));
        // The step is added and reduced modulo 256^length before the decimal reduction, matching
        // the "bcd modulo 256^length first" case: 9999 + 60000 gives 4463.
        Wide expected = number + step;
        if (modulus)
            expected %= modulus;
        std::string expectedText;
        if (format == Bin)
            expectedText = "0x" + hex(expected, length);
        else
            expectedText = decimal(expected % decimalModulus, digits);
        EXPECT_EQ(StepSerialNo(record).text, expectedText) << init << " + " << step << " length " << length;
    }
}

TEST(SerialNumberBytes, RoutinesRefuseCountsOutsideOneTo32)
{
    // Refused counts return -1 and must leave the number bytes exactly as they were.
    Bytes number(33, 0x99);
    const Bytes addend(33, 0x01);
    for (int n : {0, -1, 33}) {
        EXPECT_EQ(MultiplyBytesLE(number.data(), n, 3), -1);
        EXPECT_EQ(AddBytesLE(number.data(), addend.data(), n), -1);
        EXPECT_EQ(AddBcdBytesLE(number.data(), addend.data(), n), -1);
        EXPECT_EQ(number, Bytes(33, 0x99));
    }
    // The carry out of the last byte is dropped.
    Bytes bcd = {0x99, 0x99};
    // 9999 + 0001 in BCD becomes 0000; the carry out of the top byte is lost.
    EXPECT_EQ(AddBcdBytesLE(bcd.data(), Bytes{0x01, 0x00}.data(), 2), 0);
    EXPECT_EQ(bcd, (Bytes{0x00, 0x00}));
    Bytes binary = {0xFF, 0x00, 0xFF};
    // FF + 01 in byte 0 carries into byte 1, giving 01 there; the carry out of byte 2 is dropped.
    EXPECT_EQ(AddBytesLE(binary.data(), Bytes{0x01, 0x00, 0x01}.data(), 3), 0);
    EXPECT_EQ(binary, (Bytes{0x00, 0x01, 0x00}));
    Bytes product = {0x81, 0x01};
    // 0x0181 × 3: 0x81 × 3 = 0x183 keeps 0x83 and carries 1, then 0x01 × 3 + 1 = 0x04.
    EXPECT_EQ(MultiplyBytesLE(product.data(), 2, 3), 0);
    EXPECT_EQ(product, (Bytes{0x83, 0x04}));
    // A zero or negative factor clears the number to zero, and the call still returns 0.
    for (int factor : {0, -4}) {
        Bytes zeroed = {0x12, 0x34};
        EXPECT_EQ(MultiplyBytesLE(zeroed.data(), 2, factor), 0);
        EXPECT_EQ(zeroed, (Bytes{0, 0}));
    }
    // Only the low four bits count: 0x3A gives digit 0xA, shown as 'A'.
    EXPECT_EQ(HexDigitText(0x3A), 'A');
    EXPECT_EQ(HexDigitText(9), '9');
}

// The 256-byte buffer is filled with 0xEE so that any byte the stamp writes, or wrongly spares,
// stands out.
class SerialNumberStamp : public ::testing::Test {
protected:
    SerialNumberStamp() : buffer(0x100, 0xEE) {}

    std::optional<std::string> Stamp(const SerialNoSettings& s, int language = 1)
    {
        // The buffer starts at 0x08000000, but only 0x08000010 through 0x0800001F may be written.
        // medInit is passed as the text the message quotes. Language 1 gives English lines and 0
        // Chinese.
        return StampSerialNo(BuildSerialNoRecord(s), {buffer, 0x08000000, 0x08000010, 0x0800001F}, s.medInit, language);
    }

    Bytes buffer;
};

TEST_F(SerialNumberStamp, WritesTheBytesInsideTheLoadedRangeAndSaysWhere)
{
    SerialNoSettings s = On(Bin, "4", "0x00000004", "1");
    s.medAddress = "0x08000010";
    // The message quotes the typed text and the written span, then lists each written byte in hex
    // followed by a space.
    EXPECT_EQ(Stamp(s), "AutoIncrement:0x00000004==>0x08000010-0x08000013 04 00 00 00 ");
    EXPECT_EQ(Bytes(buffer.begin() + 0x10, buffer.begin() + 0x14), (Bytes{4, 0, 0, 0}));
    EXPECT_EQ(buffer[0x14], 0xEE);
    EXPECT_EQ(Stamp(s, 0), "自动增量：0x00000004==>0x08000010-0x08000013 04 00 00 00 ");

    // Half over the end of the range, half over its start.
    s = On(Bin, "4", "0x44332211", "1");
    s.medAddress = "0x0800001E";
    // Only 0x1E and 0x1F lie inside the range, so the low two bytes 11 22 of the little-endian
    // number are written.
    EXPECT_EQ(Stamp(s), "AutoIncrement:0x44332211==>0x0800001E-0x0800001F 11 22 ");
    EXPECT_EQ(buffer[0x20], 0xEE);
    s.medAddress = "0x0800000E";
    // At 0x0800000E the first two bytes fall before the range, so 33 44 land at 0x10 and 0x11 and
    // the span starts at 0x08000010.
    EXPECT_EQ(Stamp(s), "AutoIncrement:0x44332211==>0x08000010-0x08000011 33 44 ");
    EXPECT_EQ(buffer[0x0F], 0xEE);
}

// Numbers on with no format chosen: the length's zero bytes go in.
TEST_F(SerialNumberStamp, NoFormatChosenStampsZeroBytes)
{
    SerialNoSettings s = On(-1, "4", "12", "1");
    s.medAddress = "0x08000012";
    // The message quotes the typed "12" even though four zero bytes are what is written.
    EXPECT_EQ(Stamp(s), "AutoIncrement:12==>0x08000012-0x08000015 00 00 00 00 ");
    EXPECT_EQ(Bytes(buffer.begin() + 0x12, buffer.begin() + 0x16), Bytes(4, 0));
    EXPECT_EQ(buffer[0x16], 0xEE);
}

TEST_F(SerialNumberStamp, NothingOutsideTheRangeInEepromOrWhenOff)
{
    const Bytes before = buffer;
    SerialNoSettings outside = On(Bin, "4", "1", "1");
    // 0x08000020 is one past the range end 0x0800001F.
    outside.medAddress = "0x08000020";
    SerialNoSettings eeprom = On(Bin, "4", "1", "1");
    eeprom.medAddress = "0x08000010";
    eeprom.rgSnInFlashOrEeprom = 1;
    // Off keeps the flash choice but switches numbering off, so only cbUseID stops the stamp.
    SerialNoSettings off = eeprom;
    off.rgSnInFlashOrEeprom = 0;
    off.cbUseID = 0;
    for (const SerialNoSettings& s : {outside, eeprom, off})
        EXPECT_EQ(Stamp(s), std::nullopt);
    EXPECT_EQ(buffer, before);
    // A range that claims more than the buffer holds is still kept inside it.
    SerialNoSettings high = On(Bin, "4", "1", "1");
    high.medAddress = "0x080000FE";
    // The range runs to 0x08FFFFFF, but the buffer ends at 0x080000FF, so only two of the four
    // bytes are written.
    EXPECT_EQ(StampSerialNo(BuildSerialNoRecord(high), {buffer, 0x08000000, 0x08000000, 0x08FFFFFF}, "1", 1),
              "AutoIncrement:1==>0x080000FE-0x080000FF 01 00 ");
}

TEST(SerialNumberTexts, DemonstrationAndStepLinesInBothLanguages)
{
    SerialNoSettings s = On(Bin, "4", "0x00000005", "1");
    const SerialNoRecordBytes record = BuildSerialNoRecord(s);
    // With the default address the demo shows 0x08000000 through 0x08000003 and the value bytes
    // low first.
    EXPECT_EQ(SerialNoDemoText(record, 1),
              "Increment Demo:\r\nResult Range:0x08000000-0x08000003\r\nResult Content: 05 00 00 00");
    EXPECT_EQ(SerialNoDemoText(record, 0), "递增演示:\r\n影响地址范围:0x08000000-0x08000003\r\n递增后的内容: 05 00 00 00");
    // Any language other than 0, here 7, gets the English text.
    EXPECT_EQ(SerialNoDemoText(record, 7).substr(0, 15), "Increment Demo:");
    EXPECT_EQ(SteppedSerialNoLine("0x00000005", 1), "ISP Ok,Auto Increment To:0x00000005");
    EXPECT_EQ(SteppedSerialNoLine("0x00000005", 0), "烧录成功，自动增量增加为：0x00000005");
    // After the handheld programmed a chip: no claim of success.
    EXPECT_EQ(HandheldSteppedSerialNoLine("0x00000005", 1), "Auto Increment To:0x00000005");
    EXPECT_EQ(HandheldSteppedSerialNoLine("0x00000005", 0), "自动增量增加为：0x00000005");
}

// The refusal names the edit as the serial-number dialog labels it.
TEST(SerialNumberTexts, AnUnusableEditIsNamedByItsLabel)
{
    // Each case pairs an edit's field name and a language with the full refusal line, which quotes
    // that edit's dialog label.
    struct Case {
        const char* edit;
        int language;
        const char* line;
    };
    const Case cases[] = {
        {"medAddress", 1,
         "AutoIncrement: \"StartAddress:\" is not a usable number (empty or beyond 64 bits); correct it in Setting "
         "AutoIncrement"},
        {"medLength", 1,
         "AutoIncrement: \"Length:\" is not a usable number (empty or beyond 64 bits); correct it in Setting "
         "AutoIncrement"},
        {"medIncLen", 1,
         "AutoIncrement: \"Step:\" is not a usable number (empty or beyond 64 bits); correct it in Setting "
         "AutoIncrement"},
        {"medAddress", 0, "自动增量设定中\"存放地址:\"不是可用的数（空白或超出64位范围），请在自动增量设定中改正"},
        {"medLength", 0, "自动增量设定中\"字节数:\"不是可用的数（空白或超出64位范围），请在自动增量设定中改正"},
        {"medIncLen", 0, "自动增量设定中\"增量步长:\"不是可用的数（空白或超出64位范围），请在自动增量设定中改正"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, UnusableSerialNoText(c.edit, c.language)) << c.edit << " " << c.language;
}

}  // namespace
}  // namespace brimvo
