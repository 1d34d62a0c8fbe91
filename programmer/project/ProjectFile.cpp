/*
 * Validates and describes projects on the PC side. ReadProjectFileBytes checks a downloaded file's
 * size, magic and CRC and fills a ProjectImage. A slot read back goes through CheckSlotHeader
 * before its code is read, then through CheckSlotCode. UploadFileName and DescribeSlot turn header
 * fields into a save name and a Chinese (language 0) or English description, and ReadWholeFile
 * loads a file within a size limit.
 */
#include "ProjectFile.h"

#include "CodePage.h"
#include "EngineText.h"
#include "HandheldHost.h"
#include "Helpers.h"
#include "ImageReaderSupport.h"
#include "ImageReaders.h"
#include "ProjectDigests.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace brimvo {

namespace {

// Offsets within the information copy (header bytes 128-383).
constexpr std::size_t InfoFileTime = 0;
constexpr std::size_t InfoDeviceType = 16;
constexpr std::size_t InfoNameTail = 32;
constexpr std::size_t InfoNameHead = 192;

// Fields are not zero-padded: 5 March 2024, 09:07:00 gives "2024-3-5 9:7:0" followed by CRLF.
std::string DateText(std::uint32_t seconds, int language)
{
    DateRecord d;
    DecodeSeconds2000(seconds, d);
    const auto n = [](unsigned v) { return std::to_string(v); };
    if (language == 0)
        return n(d.year) + "年" + n(d.month) + "月" + n(d.day) + "日" + n(d.hour) + "时" + n(d.minute) + "分" +
               n(d.second) + "秒\r\n";
    return n(d.year) + "-" + n(d.month) + "-" + n(d.day) + " " + n(d.hour) + ":" + n(d.minute) + ":" +
           n(d.second) + "\r\n";
}

}  // namespace

ProjectCheck ReadProjectFileBytes(std::span<const std::uint8_t> bytes, ProjectImage& project)
{
    // Checked first because ParseProjectHeader throws on fewer than ProjectHeaderSize bytes.
    if (bytes.size() < ProjectHeaderSize)
        return ProjectCheck::BadLength;
    const ProjectHeader header = ParseProjectHeader(bytes);
    if (!IsProject(header))
        return ProjectCheck::NotAProject;
    // The bound on CodeLength also keeps the copy inside Code, which holds MaxCodeLength bytes.
    if (header.CodeLength > MaxCodeLength || bytes.size() != ProjectHeaderSize + std::size_t{header.CodeLength})
        return ProjectCheck::BadLength;
    // Header and code are stored before the CRC is checked, so project changes even when BadCrc is
    // returned.
    project.Header = header;
    std::copy_n(bytes.begin(), ProjectHeaderSize, project.HeaderBytes.begin());
    // 0xFF after the code as far as a transfer of its sectors reaches.
    const std::size_t reach = std::min<std::size_t>(MaxCodeLength, (header.CodeLength / 512 + 1) * 512);
    std::copy(bytes.begin() + ProjectHeaderSize, bytes.end(), project.Code.begin());
    // For CodeLength 1000 the fill covers 1000 to 1023; for 1024 it covers 1024 to 1535, a whole
    // extra sector, capped at MaxCodeLength.
    std::fill(project.Code.begin() + header.CodeLength, project.Code.begin() + static_cast<std::ptrdiff_t>(reach), 0xFF);
    // The CRC reads length rounded up to 128, which never passes reach, so it sees the 0xFF fill
    // rather than old buffer contents.
    if (BlockwiseCodeCrc(project.Code, header.CodeLength) != header.CodeCrc)
        return ProjectCheck::BadCrc;
    return ProjectCheck::Good;
}

ProjectCheck CheckSlotHeader(const ProjectHeader& header)
{
    if (!IsProject(header))
        return ProjectCheck::NotAProject;
    if (header.CodeLength > MaxCodeLength)
        return ProjectCheck::BadLength;
    return ProjectCheck::Good;
}

ProjectCheck CheckSlotCode(const ProjectImage& project)
{
    const ProjectHeader& header = project.Header;
    if (const ProjectCheck check = CheckSlotHeader(header); check != ProjectCheck::Good)
        return check;
    // The digest is checked only for the plain magic, because enciphered code cannot give it.
    if (BlockwiseCodeCrc(project.Code, header.CodeLength) != header.CodeCrc)
        return ProjectCheck::BadCrc;
    if (HasMagic(header, PlainProjectMagic) && CodeDigest(project.Code, header.CodeLength) != header.CodeDigest)
        return ProjectCheck::BadDigest;
    return ProjectCheck::Good;
}

std::optional<std::string> UploadFileName(const ProjectHeader& header, std::uint32_t slot)
{
    // The head may end in the first byte of a character the tail completes.
    const std::string head = FieldText(header.NameHead);
    // Any other FormatVersion gives a fixed name, for example "Save3" for slot 3.
    const std::string name = header.FormatVersion == ProjectFormatVersion
                                 ? FromCodePage(CutCodePageText(head, head.size()))
                                 : "Save" + std::to_string(slot);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::nullopt;
    // The extension is whatever follows the name's last dot.
    const std::size_t dot = name.rfind('.');
    // "game.v1.bin" gives "game.v1" and ".hidden" gives an empty stem, so the file becomes ".ppf"
    // or ".pcf".
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    return stem + (HasMagic(header, EncipheredProjectMagic) ? ".pcf" : ".ppf");
}

int DescribeSlot(const std::uint8_t* headerCopy, const std::uint8_t* infoCopy, int language, std::string& text)
{
    // Raw offsets follow ProjectHeader: 16 CodeStart, 20 CodeLength, 28 FormatVersion; info
    // offsets are header offsets minus 128.
    if (std::memcmp(headerCopy, EncipheredProjectMagic, 8) == 0) {
        text = LanguageLine(language, "已加密的文件\r\n文件名:", "Encrypted File\r\nFileName:");
    } else if (std::memcmp(headerCopy, PlainProjectMagic, 8) == 0) {
        text.clear();
    } else {
        text = LanguageLine(language, "空文件", "No File!!!");
        // An unknown magic gives only this text; nothing else of the copies is read.
        return -1;
    }
    if (ReadU32LE(headerCopy + 28) == ProjectFormatVersion) {
        const auto* info = reinterpret_cast<const char*>(infoCopy);
        // NameHead and NameTail read as one text: the tail only follows a full head.
        std::string name = FieldText(info + InfoNameHead, 64);
        // A 64-byte name has no terminator, so it may continue in NameTail.
        if (name.size() == 64)
            name += FieldText(info + InfoNameTail, 32);
        text += FromCodePage(name) + "\r\n";
        text += LanguageLine(language, "芯片型号:", "ChipType:") + FromCodePage(FieldText(info + InfoDeviceType, 16)) +
                "\r\n";
        text += LanguageLine(language, "原始文件日期:", "Org File Data:") +
                DateText(ReadU32LE(infoCopy + InfoFileTime), language);
    }
    const std::uint32_t length = ReadU32LE(headerCopy + 20);
    text += LanguageLine(language, "起始地址:0x", "StartAddress:0x") + HexWordText(ReadU32LE(headerCopy + 16)) +
            "\r\n";
    text += LanguageLine(language, "代码长度:0x", "CodeSize:0x") + HexWordText(length) + "(" +
            std::to_string(length) + ")\r\n";
    return 0;
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::size_t limit)
{
    image_reading::FileHandle file;
    std::size_t size = 0;
    // The size limit is checked before the buffer is allocated.
    if (image_reading::OpenImageFile(path, file, size, ReadAccessError) != 0 || size > limit)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t done = 0; done < size;) {
        // The loop handles short reads; a zero or negative result, such as end of file before size
        // bytes, gives nothing.
        const ssize_t n = ::read(file.Get(), bytes.data() + done, size - done);
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace brimvo
