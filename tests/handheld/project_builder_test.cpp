// The project builder for every chip family, checked field by field and by
// the Python checker that recomputes the file from the program file.

#include "CodeCipher.h"
#include "EngineText.h"
#include "Helpers.h"
#include "Pic18ConfigMasks.h"
#include "ProjectBuilder.h"
#include "ProjectFamilies.h"
#include "ProjectFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace brimvo;
using handheldtest::FamilyCase;
using testsupport::Bytes;

// Tests the project builder from end to end. Build runs PrepareProject, which reads the program
// file and fills the header, the code and the option areas. It then runs SealProject, which also
// takes the handheld id and whether a handheld was found. Save writes the joined bytes so that the
// Python checker and ReadProjectFileBytes can recompute and read the file. Family gives every test
// the same fixture for a device type and extension. Other tests cover the digest helpers, the GBK
// cuts, the refusals raised as ProjectBuildError, the header layout, slot texts, upload names and
// the bounded file read. Id is the 24 hex digit handheld id used by default.
const std::string Id = "4E2107331980A55A0042C304";

// The defaults stand for a handheld that was found and has Id; the typed-id test passes found as
// false so that the id text alone decides whether a protected build goes ahead.
BuiltProject Build(const ProjectInputs& in, const std::string& id = Id, bool found = true)
{
    return SealProject(PrepareProject(in), in, id, found);
}

void Save(const BuiltProject& built)
{
    // The header and code are written as the one byte string ProjectBytes makes, to the path the
    // builder chose, so the checker reads exactly the file a user would get.
    testsupport::WriteFile(built.FilePath, ProjectBytes(built.Header, built.Code));
}

const FamilyCase& Family(const std::string& deviceType, const std::string& extension = ".hex")
{
    // The list is built on the first call and kept for the whole process, so the references
    // returned here stay valid from test to test.
    static const std::vector<FamilyCase> families = handheldtest::FamilyCases();
    for (const FamilyCase& f : families)
        if (f.deviceType == deviceType && f.extension == extension)
            return f;
    // A mistyped device type or extension in a test fails here instead of quietly testing another
    // family.
    throw std::logic_error("no such family case");
}

TEST(ProjectBuilder, EveryFamilyGivesAFileTheCheckerRecomputes)
{
    for (const FamilyCase& family : handheldtest::FamilyCases()) {
        SCOPED_TRACE(family.deviceType + family.extension);
        // Each family gets its own temporary folder, so program files and built projects from
        // different families never mix.
        testsupport::TempFolder folder;
        const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
        const BuiltProject built = Build(in);
        Save(built);
        // The checker recomputes the whole file from the program file, the inputs and the id, and
        // prints OK only when every byte matches.
        EXPECT_EQ("OK", handheldtest::CheckWithPython(built.FilePath, in, Id));
        ProjectImage read;
        EXPECT_EQ(ProjectCheck::Good, ReadProjectFileBytes(testsupport::ReadFile(built.FilePath), read));
        // Every family's code range must start and end on a 128 byte boundary; the aligned-range
        // test below traces the rounding.
        EXPECT_EQ(0u, built.Header.CodeStart % 128);
        EXPECT_EQ(0u, built.Header.CodeLength % 128);
    }
}

TEST(ProjectBuilder, TheCheckerNoticesATamperedFile)
{
    testsupport::TempFolder folder;
    const FamilyCase& family = Family("STM32F103C8");
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    BuiltProject built = Build(in);
    // One header field is changed after sealing. The checker recomputes everything from the
    // inputs, so the file must no longer match.
    built.Header.CountLimit = 121;
    Save(built);
    EXPECT_NE("OK", handheldtest::CheckWithPython(built.FilePath, in, Id));
}

TEST(ProjectBuilder, CodeRangeIsAlignedAndBinariesMoveToTheirFlash)
{
    struct Case {
        const char* deviceType;
        const char* extension;
        std::uint32_t codeStart, codeLength;
        std::uint8_t alignmentFill;
    };
    // For the first case the data spans 0x08000123 to 0x08000CDA. The start rounds down to
    // 0x08000100 and the end rounds up to 0x08000D00, so the length is 0xC00, which is 3072.
    // Binary files start at their family's flash base instead.
    const Case cases[] = {
        {"STM32F103C8", ".hex", 0x08000100, 3072, 0xFF},  // 0x08000123 to 0x08000CDA, rounded out
        {"STM32F103C8", ".bin", 0x08000000, 1024, 0xFF},
        {"STM8S105C6", ".hex", 0x8000, 1152, 0x00},
        {"STM8S105C6", ".bin", 0x8000, 512, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deviceType) + c.extension);
        testsupport::TempFolder folder;
        const FamilyCase& family = Family(c.deviceType, c.extension);
        const PreparedProject p =
            PrepareProject(handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path())));
        EXPECT_EQ(c.codeStart, p.Header.CodeStart);
        EXPECT_EQ(c.codeLength, p.Header.CodeLength);
        // The last code byte lies in the padding, so it shows the fill value each family pads
        // with.
        EXPECT_EQ(c.alignmentFill, p.Code.back());
    }
}

TEST(ProjectBuilder, OptionAreaOfEachFamily)
{
    testsupport::TempFolder folder;
    // Every call writes its family's program file into the same folder and prepares it from there.
    const auto prepare = [&](const std::string& deviceType) {
        const FamilyCase& family = Family(deviceType);
        return PrepareProject(handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path())));
    };
    // These inputs carry no program path; they are only read for the option values that the
    // fixtures give to each family.
    const ProjectInputs in = handheldtest::InputsFor(Family("STM32F103C8"), "");

    const PreparedProject stm32 = prepare("STM32F103C8");
    // The first 16 option bytes are copied straight from the inputs, and the byte after them stays
    // zero.
    EXPECT_EQ(0, std::memcmp(stm32.Header.OptionArea.data(), in.Stm32OptionBytes.data(), 16));
    EXPECT_EQ(0, stm32.Header.OptionArea[16]);

    const PreparedProject stm8 = prepare("STM8S105C6");
    EXPECT_EQ(BuildOptionBlock(Stm8Family::STM8S, in.Stm8S), stm8.Header.OptionArea);
    EXPECT_EQ(BuildOptionBlock(Stm8Family::STM8L15x, in.Stm8L15), prepare("STM8L152C6").Header.OptionArea);
    EXPECT_EQ(BuildOptionBlock(Stm8Family::STM8L10x, in.Stm8L10), prepare("STM8L101F3").Header.OptionArea);

    const PreparedProject lpc = prepare("LPC2129");
    EXPECT_EQ(12000u, ReadU32LE(lpc.Header.OptionArea.data()));

    const PreparedProject p89 = prepare("P89LPC932");
    EXPECT_EQ(BuildP89Block(in.P89), p89.Header.OptionArea);
    EXPECT_EQ(0x06, p89.Header.OptionArea[0]);
    // The fixture's eighth sector value is given in a malformed form and must come out as 01.
    EXPECT_EQ(0x01, p89.Header.OptionArea[8]) << "x1 repaired to 01";
    // The last log line lists every byte of the block, in the same order as the option area.
    EXPECT_EQ("P89LPC9xx UCFG1:06 UCFG2:00 BootVector:00 StatusByte:00 Sector0:01 Sector1:00 Sector2:00"
              " Sector3:00 Sector4:00 Sector5:00 Sector6:00 Sector7:00",
              p89.Lines.back());

    const FamilyCase& avrFamily = Family("ATmega16");
    const PreparedProject avr = prepare("ATmega16");
    const AvrFuseValues fuses = BuildFuseValues(in.Avr);
    // The fuse value and the lock bits sit as little-endian words at offsets 16 and 20; byte 15
    // stays zero and byte 63 is 0xFF.
    EXPECT_EQ(fuses.FuseValue, ReadU32LE(avr.Header.OptionArea.data() + 16));
    EXPECT_EQ(fuses.LockBits, ReadU32LE(avr.Header.OptionArea.data() + 20));
    EXPECT_EQ(0, avr.Header.OptionArea[15]);
    EXPECT_EQ(0xFF, avr.Header.OptionArea[63]);
    // The EEPROM fixture lands at offset 0x10, and the bytes around it, from the first to byte
    // 8191, stay 0xFF.
    EXPECT_EQ(0, std::memcmp(avr.Header.EepromData.data() + 0x10, avrFamily.eeprom[0].data.data(), 64));
    EXPECT_EQ(0xFF, avr.Header.EepromData[0]);
    EXPECT_EQ(0xFF, avr.Header.EepromData[8191]);
    EXPECT_EQ("AVR eeprom文件已装入", avr.Lines.back());
    // Without the .eep file beside the program, the EEPROM area stays all 0xFF and the EEPROM line
    // is never logged, which leaves a single line.
    std::filesystem::remove(folder.Path() / "program.eep");
    const ProjectInputs noEep = handheldtest::InputsFor(avrFamily, (folder.Path() / "program.hex").string());
    const PreparedProject withoutEep = PrepareProject(noEep);
    EXPECT_TRUE(std::all_of(withoutEep.Header.EepromData.begin(), withoutEep.Header.EepromData.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(1u, withoutEep.Lines.size());

    // Families whose data lies elsewhere keep a zero EEPROM area.
    EXPECT_EQ(0, stm32.Header.EepromData[0]);
}

// Only the part named exactly takes masks: a prefix rule would give
// PIC18F452 the masks of PIC18F4520, 4523 and 4525 too and clear bits the
// part has.
TEST(ProjectBuilder, Pic18ConfigurationIsMaskedByItsOwnRowOnly)
{
    // The mask table has 54 rows, one for each part it names.
    EXPECT_EQ(54u, Pic18ConfigMasks().size());
    const FamilyCase& family = Family("PIC18F452");
    testsupport::TempFolder folder;
    const std::string program = handheldtest::WriteProgramFile(family, folder.Path());
    // Blocks 1, 2 and 3 of the fixture are the id, the configuration bytes and the EEPROM data.
    const Bytes& id = family.blocks[1].data;
    const Bytes& config = family.blocks[2].data;
    const Bytes& eeprom = family.blocks[3].data;
    // The cases are the exact name, a longer name that begins with it and a shorter prefix of it;
    // only the exact name may find a row.
    for (const char* deviceType : {"PIC18F452", "PIC18F4520X", "PIC18F45"}) {
        SCOPED_TRACE(deviceType);
        ProjectInputs in = handheldtest::InputsFor(family, program);
        in.DeviceType = deviceType;
        const PreparedProject p = PrepareProject(in);
        const auto masks = Pic18MasksFor(deviceType);
        EXPECT_EQ(std::string(deviceType) == "PIC18F452", masks.has_value());
        EXPECT_EQ(0, std::memcmp(p.Header.OptionArea.data(), id.data(), 8));
        // The byte after the 8 id bytes is 0xFF.
        EXPECT_EQ(0xFF, p.Header.OptionArea[8]);
        for (std::size_t i = 0; i < 48; ++i) {
            // Configuration bytes past the end of the fixture read as 0xFF, so all 48 bytes are
            // compared.
            const std::uint8_t read = i < config.size() ? config[i] : 0xFF;
            // With a row, each byte is ANDed with its mask; without one, it is stored as read.
            EXPECT_EQ(masks ? read & (*masks)[i] : read, p.Header.OptionArea[16 + i]) << "config byte " << i;
        }
        EXPECT_EQ(0, std::memcmp(p.Header.EepromData.data(), eeprom.data(), eeprom.size()));
        EXPECT_EQ(0xFF, p.Header.EepromData[eeprom.size()]);
    }
    // This is the row for the exact part, 14 masks long.
    EXPECT_EQ((Pic18Masks{0x00, 0x27, 0x0F, 0x0F, 0x00, 0x01, 0x85, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40}),
              *Pic18MasksFor("PIC18F452"));
}

TEST(ProjectDigests, CountTextsPasswordsAndIds)
{
    struct Case {
        const char* text;
        std::optional<std::uint32_t> limit;
    };
    // An empty text and "0" both mean no limit. 4294967294 is the largest limit accepted, and
    // 4294967295 or any larger text gives no value, which a build refuses.
    const Case counts[] = {
        {"", UnlimitedCount},      {"0", UnlimitedCount},        {"12a", 120},
        {"4294967294", 0xFFFFFFFE}, {"4294967295", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : counts)
        EXPECT_EQ(c.limit, CountLimitOfText(c.text)) << c.text;

    std::array<std::uint8_t, 20> allFF;
    allFF.fill(0xFF);
    // An empty password gives 20 bytes of 0xFF.
    EXPECT_EQ(allFF, LimitPasswordBytes(""));
    // The hex pair "ab" becomes 0xAB; the non-hex pair "xz" leaves its byte at 0xFF.
    EXPECT_EQ(0xAB, LimitPasswordBytes("abxz")[0]);
    EXPECT_EQ(0xFF, LimitPasswordBytes("abxz")[1]);

    // The id text is read as hex pairs; a text with no hex digits gives 0x00.
    EXPECT_EQ(0x12, HandheldIdBytes("12")[0]);
    EXPECT_EQ(0x00, HandheldIdBytes("未找到手持机")[0]);
    // Only exactly 24 hex digits count as an id: 23 digits are refused, and so is the not-found
    // text.
    EXPECT_TRUE(IsHandheldIdText(Id));
    EXPECT_FALSE(IsHandheldIdText(Id.substr(1)));
    EXPECT_FALSE(IsHandheldIdText("Pocklar Not Found!!!xxxx"));
}

TEST(ProjectDigests, ACodeOfOneBlockIsDigestedOverItsTwoHalves)
{
    // Both calls use seed 3, so the first 128 bytes of longer equal code.
    const Bytes code = testsupport::RandomBytes(128, 3);
    const Bytes longer = testsupport::RandomBytes(256, 3);
    EXPECT_EQ(CodeDigest(code, 128), CodeDigest(longer, 128)) << "bytes past the code are not read";
    EXPECT_NE(CodeDigest(longer, 128), CodeDigest(longer, 256));
    // 64 bytes is less than the 128 byte block, and is refused with invalid_argument.
    EXPECT_THROW(CodeDigest(Bytes(64), 64), std::invalid_argument);
}

TEST(ProjectBuilder, PasswordsWithoutAHandheldNeedATypedId)
{
    testsupport::TempFolder folder;
    const FamilyCase& family = Family("STM32F103C8", ".bin");
    ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    struct Case {
        const char* cipher;
        const char* countText;
        const char* countPassword;
        const char* id;
        bool accepted;
    };
    // A build needs a typed id only when a cipher other than "2zeros", a count limit or a count
    // password is set. Lowercase digits are accepted, while 23 digits or the not-found text are
    // refused.
    const Case cases[] = {
        {"", "0", "", "Pocklar Not Found!!!", true},
        {"2zeros", "0", "", "Pocklar Not Found!!!", true},  // the cipher does not use the id
        {"Kx", "0", "", "Pocklar Not Found!!!", false},
        {"", "5", "", "Pocklar Not Found!!!", false},
        {"", "0", "12", "未找到手持机", false},
        {"Kx", "5", "12", "4e2107331980a55a0042c304", true},
        {"Kx", "5", "12", "4E2107331980A55A0042C30", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cipher) + "/" + c.countText + "/" + c.countPassword + "/" + c.id);
        in.IspCodeProtectPwd = c.cipher;
        in.CountText = c.countText;
        in.CountPasswordText = c.countPassword;
        // Language 1 selects the English error text checked below.
        in.Language = 1;
        if (c.accepted) {
            EXPECT_NO_THROW(Build(in, c.id, false));
        } else {
            try {
                Build(in, c.id, false);
                ADD_FAILURE() << "built without an id";
            } catch (const ProjectBuildError& error) {
                EXPECT_STREQ("Pocklar Not Found!!! Type its 24 hex digit id into the Pocklar box", error.what());
            }
        }
    }
    // A count beyond the largest limit is refused even with a handheld found.
    in.CountText = "4294967295";
    EXPECT_THROW(Build(in), ProjectBuildError);
}

TEST(ProjectBuilder, NameIsCutAt96AndNeverLeavesTheProgramsFolder)
{
    testsupport::TempFolder folder;
    const FamilyCase& family = Family("STM32F103C8", ".bin");
    ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    // The 100 character name is cut to 96: its first 64 bytes go to NameHead and the other 32 to
    // NameTail.
    in.ProjectInfo = std::string(100, 'n');
    const BuiltProject built = Build(in);
    ASSERT_EQ(96u, built.Name.size());
    EXPECT_EQ(built.Name.substr(0, 64), FieldText(built.Header.NameHead));
    EXPECT_EQ(built.Name.substr(64), FieldText(built.Header.NameTail));
    // The project file lies beside the program, named after the project with .ppf added.
    EXPECT_EQ(folder.File(built.Name + ".ppf"), built.FilePath);

    // A project name that climbs out of the program's folder is refused, not written elsewhere.
    in.ProjectInfo = "../../elsewhere/";
    EXPECT_THROW(Build(in), ProjectBuildError);
    in.ProjectInfo = "_";
    // A missing program file is refused with the load-failure text instead of giving an empty
    // project.
    in.ProgramPath = folder.File("missing.hex");
    try {
        Build(in);
        ADD_FAILURE() << "built from a missing file";
    } catch (const ProjectBuildError& error) {
        EXPECT_STREQ("调入文件失败", error.what());
    }
}

// The handheld keeps its texts in GBK: "测试" is B2 E2 CA D4, and the cuts
// at 96 and 16 bytes never split a character.
TEST(ProjectBuilder, NameAndDeviceTypeAreGbkCutBetweenCharacters)
{
    testsupport::TempFolder folder;
    const FamilyCase& family = Family("STM32F103C8", ".bin");
    ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    in.ProjectInfo = "测试";
    BuiltProject built = Build(in);
    Save(built);
    EXPECT_EQ("OK", handheldtest::CheckWithPython(built.FilePath, in, Id));
    // The first 8 bytes of the name are the hex digits of the code CRC; then come the GBK bytes of
    // the name, the device type and an underscore.
    EXPECT_EQ(0, std::memcmp(built.Header.NameHead.data() + 8, "\xB2\xE2\xCA\xD4STM32F103C8_", 16));
    EXPECT_EQ(HexWordText(built.Header.CodeCrc) + "测试STM32F103C8_" + std::filesystem::path(in.ProgramPath).filename().string(),
              built.Name);
    EXPECT_EQ(folder.File(built.Name + ".ppf"), built.FilePath);

    // 8 digits and "A", then two-byte characters from byte 9 on: the one
    // at bytes 95-96 does not fit.
    std::string many;
    for (int i = 0; i < 60; ++i)
        many += "测";
    // The 8 digits and "A" take 9 bytes, leaving 87. 43 two-byte characters fill 86 of them, up to
    // byte 95, and the 44th would need bytes 95 and 96, so it is dropped. The UTF-8 name keeps 43
    // characters of 3 bytes each.
    in.ProjectInfo = "A" + many;
    built = Build(in);
    Save(built);
    EXPECT_EQ("OK", handheldtest::CheckWithPython(built.FilePath, in, Id));
    EXPECT_EQ(HexWordText(built.Header.CodeCrc) + "A" + many.substr(0, 43 * 3), built.Name);
    // The cut name is 95 bytes long, so 95 - 64 = 31 of them go into the tail.
    EXPECT_EQ(31u, FieldText(built.Header.NameTail).size());
    // Characters start at bytes 9, 11 and so on, so the 28th starts at byte 63: its lead byte ends
    // the head and its trail byte opens the tail.
    EXPECT_EQ('\xB2', built.Header.NameHead[63]) << "a character split between head and tail";
    EXPECT_EQ('\xE2', built.Header.NameTail[0]);

    in.ProjectInfo = "";
    // The device field holds 16 bytes. The first 15 characters are one byte each, and the two-byte
    // GBK character would need bytes 16 and 17, so it is dropped.
    in.DeviceType = "STM32F103C8TABC测";
    built = Build(in);
    Save(built);
    EXPECT_EQ("OK", handheldtest::CheckWithPython(built.FilePath, in, Id));
    EXPECT_EQ("STM32F103C8TABC", FieldText(built.Header.DeviceType));
    in.DeviceType = "STM32F测试";
    // Six ASCII bytes and four GBK bytes make 10, so the whole text fits.
    EXPECT_EQ("STM32F\xB2\xE2\xCA\xD4", FieldText(Build(in).Header.DeviceType));
}

// A text GBK has no form for is refused with a line; so is a build whose
// serial-number edits cannot be read (every chip would get one number).
TEST(ProjectBuilder, TextsWithoutGbkFormAndUnreadableSerialNumbersAreRefused)
{
    testsupport::TempFolder folder;
    const FamilyCase& family = Family("STM32F103C8", ".bin");
    const ProjectInputs good = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    struct Case {
        const char* name;
        std::string projectInfo, deviceType, serialEdit;
        int language;
        std::string line;
    };
    // A four-byte UTF-8 character with no GBK form.
    const std::string smile = "\xF0\x9F\x98\x80";
    const Case cases[] = {
        {"name", smile, "STM32F103C8", "", 1, "The project name has characters without a GBK form:"},
        {"name", smile, "STM32F103C8", "", 0, "工程名含有GBK编码中没有的字符:"},
        {"device type", "", "STM32" + smile, "", 1, "The device type has characters without a GBK form:STM32" + smile},
        {"device type", "", "STM32" + smile, "", 0, "芯片型号含有GBK编码中没有的字符:STM32" + smile},
        {"serial", "", "STM32F103C8", "medAddress", 1, UnusableSerialNoText("medAddress", 1)},
        {"serial", "", "STM32F103C8", "medIncLen", 0, UnusableSerialNoText("medIncLen", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectInputs in = good;
        in.ProjectInfo = c.projectInfo;
        in.DeviceType = c.deviceType;
        in.UnusableSerialNoEdit = c.serialEdit;
        in.Language = c.language;
        try {
            Build(in);
            ADD_FAILURE() << "built";
        } catch (const ProjectBuildError& error) {
            // Only the start of the text is compared, because the offending text may follow it.
            EXPECT_TRUE(std::string(error.what()).starts_with(c.line)) << error.what();
        }
    }
    EXPECT_EQ(std::string("AutoIncrement: \"StartAddress:\" is not a usable number (empty or beyond 64 bits); "
                          "correct it in Setting AutoIncrement"),
              UnusableSerialNoText("medAddress", 1));
    // Refused builds leave nothing behind: the folder holds only the program file.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator{}))
        << "only the program";
}

TEST(ProjectHeader, SerialisedFieldsLandAtTheirOffsets)
{
    ProjectHeader h;
    // The magic fills the first 8 bytes of the header.
    SetMagic(h, PlainProjectMagic);
    h.CodeStart = 0x08000100;
    h.CodeLength = 0x180;
    h.CountLimit = 7;
    h.EepromData[0] = 0x5A;
    // The 22 character text is cut to the 16 bytes the field holds, which sit at offsets 144 to
    // 159.
    PutFieldText(h.DeviceType, "STM32F103C8T6XYZW-long");
    const ProjectHeaderBytes bytes = SerialiseProjectHeader(h);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "Brimvopf", 8));
    EXPECT_EQ(0x08000100u, ReadU32LE(bytes.data() + 16));
    EXPECT_EQ(0x180u, ReadU32LE(bytes.data() + 20));
    EXPECT_EQ(7u, ReadU32LE(bytes.data() + 384));
    EXPECT_EQ(0x5A, bytes[1024]);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 144, "STM32F103C8T6XYZ", 16));
    EXPECT_EQ(0, bytes[160]) << "a full device type has no terminator of its own";
    // Parsing and serialising again must give back the same bytes, so no field is lost.
    const ProjectHeader back = ParseProjectHeader(bytes);
    EXPECT_EQ(SerialiseProjectHeader(back), bytes);
}

}  // namespace

namespace {

TEST(DescribeSlot, EachKindOfSlotInBothLanguages)
{
    ProjectHeader h;
    h.CodeStart = 0x08000000;
    h.CodeLength = 0x180;
    h.FormatVersion = ProjectFormatVersion;
    // The file time is stored as seconds since 2000 and shown again as its date parts.
    h.FileTime1 = EncodeSeconds2000(2024, 2, 29, 13, 5, 9);
    PutFieldText(h.DeviceType, "STM32F103C8T6XYZ");  // full: no terminator
    const std::string name = std::string(64, 'h') + "tail";
    PutFieldText(h.NameHead, name.substr(0, 64));
    PutFieldText(h.NameTail, name.substr(64));
    struct Case {
        const char* magic;
        std::uint32_t version;
        int language;
        int result;
        std::string text;
    };
    // Shared by the plain and version-0 cases; 0x180 is 384.
    const std::string range = "StartAddress:0x08000000\r\nCodeSize:0x00000180(384)\r\n";
    // The plain magic gives the full English text, and the cipher magic the Chinese one. Version 0
    // gives only the range. An erased all-0xFF magic and an unknown magic both return -1, each
    // with its own text.
    const Case cases[] = {
        {"Brimvopf", 256, 1, 0,
         name + "\r\nChipType:STM32F103C8T6XYZ\r\nOrg File Data:2024-2-29 13:5:9\r\n" + range},
        {"Brimvocf", 256, 0, 0,
         "已加密的文件\r\n文件名:" + name + "\r\n芯片型号:STM32F103C8T6XYZ\r\n原始文件日期:2024年2月29日13时5分9秒\r\n"
         "起始地址:0x08000000\r\n代码长度:0x00000180(384)\r\n"},
        {"Brimvopf", 0, 1, 0, range},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 256, 1, -1, "No File!!!"},
        {"Brimvox", 256, 0, -1, "空文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetMagic(h, c.magic);
        h.FormatVersion = c.version;
        const ProjectHeaderBytes bytes = SerialiseProjectHeader(h);
        std::string text;
        EXPECT_EQ(c.result, DescribeSlot(bytes.data(), bytes.data() + 128, c.language, text));
        EXPECT_EQ(c.text, text);
    }

    // GBK texts are shown as the characters they are; a character split
    // between the head and the tail is whole again.
    SetMagic(h, "Brimvopf");
    h.FormatVersion = ProjectFormatVersion;
    PutFieldText(h.DeviceType, "\xD0\xBE\xC6\xAC");
    // The head ends with a GBK lead byte whose trail byte opens the tail; the description must
    // join them into one character.
    PutFieldText(h.NameHead, std::string(63, 'h') + "\xB2");
    PutFieldText(h.NameTail, "\xE2\xCA\xD4");
    const ProjectHeaderBytes bytes = SerialiseProjectHeader(h);
    std::string text;
    EXPECT_EQ(0, DescribeSlot(bytes.data(), bytes.data() + 128, 1, text));
    EXPECT_TRUE(text.starts_with(std::string(63, 'h') + "测试\r\nChipType:芯片\r\n")) << text;
}

TEST(UploadFileName, NamesStayInTheChosenFolder)
{
    ProjectHeader h;
    h.FormatVersion = ProjectFormatVersion;
    struct Case {
        const char* magic;
        const char* name;
        std::optional<std::string> file;
    };
    // The program's extension is replaced by .ppf or .pcf according to the magic. Names with path
    // parts, dots only or nothing at all give no file.
    const Case cases[] = {
        {"Brimvopf", "0A1B2C3D_STM32_demo.hex", "0A1B2C3D_STM32_demo.ppf"},
        {"Brimvocf", "0A1B2C3D_STM32_demo.hex", "0A1B2C3D_STM32_demo.pcf"},
        {"Brimvopf", "no extension", "no extension.ppf"},
        {"Brimvopf", "a/../../b.hex", std::nullopt},
        {"Brimvopf", "..", std::nullopt},
        {"Brimvopf", ".", std::nullopt},
        {"Brimvopf", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SetMagic(h, c.magic);
        PutFieldText(h.NameHead, c.name);
        EXPECT_EQ(c.file, UploadFileName(h, 4)) << c.name;
    }
    // GBK names are saved under their characters; the head's last byte may
    // begin a character that only the tail completes.
    SetMagic(h, "Brimvopf");
    PutFieldText(h.NameHead, "0A1B2C3D\xB2\xE2\xCA\xD4STM32_demo.hex");
    EXPECT_EQ("0A1B2C3D测试STM32_demo.ppf", UploadFileName(h, 4));
    // The tail is empty here, so the lead byte left at the end of the head has no trail byte and
    // is dropped.
    PutFieldText(h.NameHead, std::string(63, 'n') + "\xB2");
    EXPECT_EQ(std::string(63, 'n') + ".ppf", UploadFileName(h, 4));

    // With format version 0 the name falls back to Save followed by the slot number.
    h.FormatVersion = 0;
    EXPECT_EQ("Save4.ppf", UploadFileName(h, 4));
}

// A pipe with no writer would block an open for ever, freezing the window.
TEST(ReadWholeFile, RegularFilesUpToTheLimitOnly)
{
    testsupport::TempFolder folder;
    const Bytes bytes = testsupport::RandomBytes(700, 5);
    testsupport::WriteFile(folder.File("p.ppf"), bytes);
    EXPECT_EQ(bytes, ReadWholeFile(folder.File("p.ppf"), 700));
    // A file larger than the limit is refused outright, not cut short.
    EXPECT_FALSE(ReadWholeFile(folder.File("p.ppf"), 699));
    ASSERT_EQ(0, ::mkfifo(folder.File("pipe.ppf").c_str(), 0600));
    // A missing path, a folder and a pipe are all refused.
    for (const std::string& path : {folder.File("missing.ppf"), folder.Path().string(), folder.File("pipe.ppf")})
        EXPECT_FALSE(ReadWholeFile(path, 700)) << path;
}

}  // namespace
