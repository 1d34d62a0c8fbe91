/*
 * Turns a program file into a handheld project in two stages. PrepareProject loads the file onto a
 * private 1 MiB image and widens the loaded range to whole 128-byte blocks. It then fills every
 * header field that needs no handheld, including the per-family option area from FillOptionArea
 * and the digest of the plain code. SealProject takes that result together with the handheld's id
 * text. It enciphers the code, adds the count block and the CRC of the stored code, and builds the
 * GBK name and the ".ppf" path. ProjectBytes then lays out the header and code as they are
 * written.
 */
#include "ProjectBuilder.h"

#include "CodeCipher.h"
#include "CodePage.h"
#include "EngineText.h"
#include "HandheldHost.h"
#include "Helpers.h"
#include "ImageReaders.h"
#include "Pic18ConfigMasks.h"
#include "ProgramFileLoad.h"

#include <algorithm>
#include <filesystem>

namespace brimvo {

namespace {

constexpr std::size_t ImageBytes = 1048576;
constexpr std::size_t DeviceTypeLength = 16;
constexpr std::size_t ProjectNameLength = 96;
constexpr std::size_t EepromBytes = 8192;

// The bytes the file defines in one window of the address space, 0xFF
// elsewhere (also when nothing of the file lies there).
std::vector<std::uint8_t> HexWindow(const std::string& path, std::uint32_t start, std::uint32_t size)
{
    // The window is pre-filled, so a part the hex file does not cover reads as erased bytes.
    std::vector<std::uint8_t> window(size, 0xFF);
    std::uint32_t first = start;
    std::uint32_t last = 0;
    ReadIntelHexFile(path, window.data(), size, first, last);
    return window;
}

std::string ChangeExtension(const std::string& path, const std::string& extension)
{
    return std::filesystem::path(path).replace_extension(extension).string();
}

// The loaded range moved and aligned as the handheld takes it.
struct CodeRange {
    std::uint32_t base, start, end;
};

// Only ".bin" files are moved, since they carry no addresses. An STM32 .bin loaded at base 0 moves
// to 0x08000000, and an STM8 .bin at base 0 moves to 0x8000. The range is then widened to 128-byte
// blocks. For example, start 0x1234 and end 0x1300 become 0x1200 to 0x137F, which is 384 bytes.
CodeRange AlignedRange(const ProgramFileLoad& load, const std::string& deviceType, const std::string& path)
{
    CodeRange range{load.base, load.start, load.end};
    if (LowerCaseExtension(path) == ".bin") {
        std::uint32_t shift = 0;
        if (deviceType.starts_with("STM32") && range.base < 0x100000)
            shift = 0x08000000;
        else if (deviceType.starts_with("STM8") && range.base < 0x400)
            shift = 0x8000;
        range.base += shift;
        range.start += shift;
        range.end += shift;
    }
    // The base is not aligned. If a widened start falls below it, PrepareProject refuses the file.
    range.start &= ~0x7Fu;
    range.end |= 0x7Fu;
    return range;
}

void FillOptionArea(const ProjectInputs& in, const std::string& deviceType, ProjectHeader& header,
                    std::vector<std::string>& lines)
{
    // The family checks are independent prefixes, and they do not overlap: "P89LPC9" does not
    // start with "LPC", and "STM8S" or "STM8L15" never starts with "STM32F". A device that matches
    // none of them leaves the option area and the EEPROM data as the header already holds them.
    const bool hexFile = LowerCaseExtension(in.ProgramPath) == ".hex";
    auto& area = header.OptionArea;
    if (deviceType.starts_with("PIC18") && hexFile) {
        // Only the first 16 ID bytes and the first 48 configuration bytes reach the area. The ID
        // bytes go at offset 0 and the configuration bytes at offset 16, and only the first 48 of
        // the 64 masks are applied.
        const std::vector<std::uint8_t> id = HexWindow(in.ProgramPath, 0x200000, 128);
        std::vector<std::uint8_t> config = HexWindow(in.ProgramPath, 0x300000, 1024);
        if (const auto masks = Pic18MasksFor(deviceType))
            for (std::size_t i = 0; i < 48; ++i)
                config[i] &= (*masks)[i];
        std::copy_n(id.begin(), 16, area.begin());
        std::copy_n(config.begin(), 48, area.begin() + 16);
        const std::vector<std::uint8_t> eeprom = HexWindow(in.ProgramPath, 0xF00000, EepromBytes);
        std::copy(eeprom.begin(), eeprom.end(), header.EepromData.begin());
    }
    if (deviceType.starts_with("AT") && hexFile) {
        const AvrFuseValues fuses = BuildFuseValues(in.Avr);
        // The AVR layout is 16 zero bytes, the fuse value as a little-endian word at 16, the lock
        // bits at 20, and 0xFF in the rest.
        area.fill(0xFF);
        std::fill_n(area.begin(), 16, 0);
        WriteU32LE(area.data() + 16, fuses.FuseValue);
        WriteU32LE(area.data() + 20, fuses.LockBits);
        // The EEPROM is reset to 0xFF first, so a missing ".eep" file yields an erased EEPROM
        // rather than the PIC18 or earlier contents.
        header.EepromData.fill(0xFF);
        const std::string eepPath = ChangeExtension(in.ProgramPath, ".eep");
        if (std::filesystem::exists(eepPath)) {
            std::uint32_t first = 0, last = 0;
            // The read result is compared against ReadNothingInWindow, and any result below it
            // refuses the build.
            if (ReadIntelHexFile(eepPath, header.EepromData.data(), EepromBytes, first, last) < ReadNothingInWindow)
                throw ProjectBuildError(
                    LanguageLine(in.Language, "AVR eeprom文件出错:", "EEPROM file for AVR unusable:") + eepPath);
            lines.push_back(LanguageLine(in.Language, "AVR eeprom文件已装入", "EEPROM file for AVR Loaded!!!"));
        }
    }
    if (deviceType.starts_with("STM32F")) {
        area.fill(0);
        std::copy(in.Stm32OptionBytes.begin(), in.Stm32OptionBytes.end(), area.begin());
    }
    if (deviceType.starts_with("STM8S"))
        area = BuildOptionBlock(Stm8Family::STM8S, in.Stm8S);
    if (deviceType.starts_with("STM8L15"))
        area = BuildOptionBlock(Stm8Family::STM8L15x, in.Stm8L15);
    if (deviceType.starts_with("STM8L10"))
        area = BuildOptionBlock(Stm8Family::STM8L10x, in.Stm8L10);
    if (deviceType.starts_with("LPC")) {
        area.fill(0);
        WriteU32LE(area.data(), static_cast<std::uint32_t>(in.LpcCrystalKHz));
    }
    if (deviceType.starts_with("P89LPC9")) {
        area = BuildP89Block(in.P89);
        // Sectors 8 to 15 are not shown.
        static const char* const labels[] = {"P89LPC9xx UCFG1:", " UCFG2:", " BootVector:", " StatusByte:",
                                             " Sector0:", " Sector1:", " Sector2:", " Sector3:",
                                             " Sector4:", " Sector5:", " Sector6:", " Sector7:"};
        std::string line;
        // Twelve labels are paired in order with P89[0] to P89[11], each shown in its repaired
        // form.
        for (std::size_t k = 0; k < std::size(labels); ++k)
            line += labels[k] + P89RepairedText(in.P89[k]);
        lines.push_back(line);
    }
}

// Text as the handheld keeps it: GBK, at most limit bytes, no character
// split. Throws with what (and the text) when it has no GBK form.
std::string HandheldText(const std::string& text, std::size_t limit, int language, const char* chinese,
                         const char* english)
{
    // If there is no GBK form, the build stops with the offending text appended to the message.
    // Otherwise the cut keeps the text within limit bytes without splitting a two-byte character.
    const std::optional<std::string> gbk = ToCodePage(text);
    if (!gbk)
        throw ProjectBuildError(LanguageLine(language, chinese, english) + text);
    return std::string(CutCodePageText(*gbk, limit));
}

bool CipherUsesId(const std::string& password)
{
    // With no password the code is not enciphered, so the id is never needed. Only cipher modes 0
    // and 1 depend on it.
    if (password.empty())
        return false;
    const int mode = CodeCipherMode(password);
    return mode == 0 || mode == 1;
}

}  // namespace

PreparedProject PrepareProject(const ProjectInputs& in)
{
    // The handheld would stamp every chip with the same number.
    if (!in.UnusableSerialNoEdit.empty())
        throw ProjectBuildError(UnusableSerialNoText(in.UnusableSerialNoEdit, in.Language));
    // The device type is cut to 16 GBK bytes before any prefix test, so the family checks and the
    // image fill see the stored form.
    const std::string deviceType = HandheldText(in.DeviceType, DeviceTypeLength, in.Language,
                                                "芯片型号含有GBK编码中没有的字符:",
                                                "The device type has characters without a GBK form:");
    // STM8 images start at 0x00 and all others at 0xFF. Gaps in the program file keep that value
    // in the code.
    std::vector<std::uint8_t> image(ImageBytes, deviceType.starts_with("STM8") ? 0x00 : 0xFF);
    const ProgramFileLoad load = LoadProgramFileInto(image, in.ProgramPath, DefaultBaseCandidates);
    if (load.length <= 0)
        throw ProjectBuildError(LanguageLine(in.Language, "调入文件失败", "Fail to Load Program File"));

    PreparedProject prepared;
    prepared.Lines.push_back(LanguageLine(in.Language, "从文件:" + in.ProgramPath + "生成下载文件",
                                          "Use File:" + in.ProgramPath + "To Create Download File"));
    const CodeRange range = AlignedRange(load, deviceType, in.ProgramPath);
    // Because the range is whole 128-byte blocks, the length is a multiple of 128. This satisfies
    // CodeDigest's requirement that the buffer be at least max(128, length rounded up to 64).
    const std::uint32_t length = range.end - range.start + 1;
    const std::size_t from = range.start - range.base;
    // These checks catch a file whose widened range falls below the base, runs past the image, or
    // exceeds the handheld's code limit.
    if (range.start < range.base || from + length > image.size() || length > MaxCodeLength)
        throw ProjectBuildError(LanguageLine(in.Language, "调入文件失败", "Fail to Load Program File"));
    prepared.Code.assign(image.begin() + static_cast<std::ptrdiff_t>(from),
                         image.begin() + static_cast<std::ptrdiff_t>(from + length));

    ProjectHeader& h = prepared.Header;
    PutFieldText(h.DeviceType, deviceType);
    SetMagic(h, PlainProjectMagic);
    h.CodeStart = range.start;
    h.CodeLength = length;
    h.FormatVersion = ProjectFormatVersion;
    h.FileTime1 = load.fileTime.value_or(0);
    h.FileTime2 = load.fileTime.value_or(0);
    // The option area is filled after the code is taken, so errors from an ".eep" file still
    // refuse the build after the load succeeded.
    FillOptionArea(in, deviceType, h, prepared.Lines);
    h.SerialNo = in.SerialNo;
    // The digest is taken over the plain code. SealProject ties it into the count block and later
    // enciphers only the code bytes, not the digest.
    h.CodeDigest = CodeDigest(prepared.Code, length);
    prepared.FileName = load.fileName;
    prepared.Folder = std::filesystem::path(in.ProgramPath).parent_path().string();
    return prepared;
}

BuiltProject SealProject(PreparedProject prepared, const ProjectInputs& in, const std::string& idText,
                         bool handheldFound)
{
    // The count text is checked before the id, so a count that is out of range is reported even
    // without a handheld.
    const std::optional<std::uint32_t> countLimit = CountLimitOfText(in.CountText);
    if (!countLimit)
        throw ProjectBuildError(LanguageLine(in.Language, "编程次数超出范围(最大4294967294)",
                                             "Program Count out of range (at most 4294967294)"));
    const bool needsId = CipherUsesId(in.IspCodeProtectPwd) || !in.CountPasswordText.empty() ||
                         *countLimit != UnlimitedCount;
    // When a handheld was found its id text is used as given. The 24-hex-digit check applies only
    // to typed ids, and only when the cipher, a limit password or a limited count would use it.
    if (!handheldFound && needsId && !IsHandheldIdText(idText))
        throw ProjectBuildError(LanguageLine(in.Language, "未找到手持机，请在手持机序列号处输入24位十六进制的手持机序列号",
                                             "Pocklar Not Found!!! Type its 24 hex digit id into the Pocklar box"));

    BuiltProject built;
    built.Header = prepared.Header;
    built.Code = std::move(prepared.Code);
    ProjectHeader& h = built.Header;
    // The cipher receives a local copy of the password, so the inputs stay unchanged whatever it
    // does to the string.
    std::string password = in.IspCodeProtectPwd;
    EncipherCodeForChip(password, idText, built.Code.data(), built.Code.size(), in.CipherKeyText);

    const CountBlock count = BuildCountBlock(*countLimit, LimitPasswordBytes(in.CountPasswordText),
                                             HandheldIdBytes(idText), h.CodeDigest, in.CountKeyText);
    h.CountLimit = count.CountLimit;
    h.CountCheck = count.CountCheck;
    h.PasswordProof = count.PasswordProof;
    h.CodeProof = count.CodeProof;
    // The CRC is taken after enciphering, so it covers the stored bytes, while the count block's
    // code proof rests on the plain digest.
    h.CodeCrc = Crc32(built.Code.data(), built.Code.size());

    // The name combines the CRC in hex, the project info, the full device type as typed, "_" and
    // the file name. It is cut as a whole to 96 GBK bytes.
    const std::string name = HandheldText(HexWordText(h.CodeCrc) + in.ProjectInfo + in.DeviceType + "_" +
                                              prepared.FileName,
                                          ProjectNameLength, in.Language, "工程名含有GBK编码中没有的字符:",
                                          "The project name has characters without a GBK form:");
    // The header holds the name in two fields, up to 64 bytes and the remaining up to 32. A
    // two-byte character may straddle the boundary, but the UTF-8 name is decoded from the whole
    // string.
    PutFieldText(h.NameHead, name.substr(0, 64));
    PutFieldText(h.NameTail, name.size() > 64 ? name.substr(64) : std::string());
    built.Name = FromCodePage(name);
    // The name becomes a file name in the program's folder, so a '/' or NUL would change or cut
    // the path.
    if (built.Name.find('/') != std::string::npos || built.Name.find('\0') != std::string::npos)
        throw ProjectBuildError(LanguageLine(in.Language, "工程文件名不可用:", "Unusable project file name:") +
                                built.Name);
    built.FilePath = (std::filesystem::path(prepared.Folder) / (built.Name + ".ppf")).string();
    return built;
}

std::vector<std::uint8_t> ProjectBytes(const ProjectHeader& header, const std::vector<std::uint8_t>& code)
{
    // The result is the header bytes immediately followed by the code, with no padding between
    // them.
    const ProjectHeaderBytes head = SerialiseProjectHeader(header);
    std::vector<std::uint8_t> bytes(head.size() + code.size());
    std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(code.begin(), code.end(), bytes.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return bytes;
}

}  // namespace brimvo
