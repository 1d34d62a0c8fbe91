#include "HandheldSlots.h"

#include "FirmwareUpdate.h"
#include "Helpers.h"
#include "ImageReaders.h"
#include "ProjectFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace brimvo {

namespace {

constexpr std::uint32_t HeaderSectors = ProjectHeaderSize / DiskSectorBytes;
constexpr std::uint32_t HeaderSectorOffset = 1024;
constexpr std::uint32_t MaxCodeSectors = 1024;
constexpr int EncipherPasses = 301;
constexpr int IspPasses = 1801;
// A project file is never larger than this; a larger one is refused unread.
constexpr std::size_t ProjectFileLimit = ProjectHeaderSize + MaxCodeLength + 1;

// Code sectors a transfer covers: one more than the code fills, at most 1024.
std::uint32_t CodeSectors(std::uint32_t codeLength)
{
    return std::min(codeLength / 512 + 1, MaxCodeSectors);
}

// The whole file, created or replaced; a link in its place is not followed.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    bool good = true;
    while (good && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        good = n > 0;
        if (good)
            done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && good;
}

// The host of the firmware and password operations: the slot host's lines
// in the operation's language.
class SlotHostLines : public HandheldHost {
public:
    SlotHostLines(SlotHost& host, int language) : host_(host), language_(language) {}

    int Language() const override { return language_; }
    void AddLine(const std::string& line) override { host_.AddLine(line); }
    void ClearLines() override { host_.ClearLines(); }
    void ShowLoaderName(const std::string& text) override { host_.ShowLoaderName(text); }

private:
    SlotHost& host_;
    int language_;
};

}  // namespace

HandheldSlots::HandheldSlots(DiskSystem& disks, SlotHost& host) : disks_(disks), host_(host) {}

std::string HandheldSlots::Text(const std::string& chinese, const std::string& english) const
{
    return LanguageLine(Language, chinese, english);
}

std::uint32_t HandheldSlots::Slot() const
{
    return ChosenSlot % geometry_.SlotCount;
}

bool HandheldSlots::ChosenSlotExists()
{
    if (ChosenSlot < geometry_.SlotCount)
        return true;
    // A search after the "File" item was offered found fewer slots: the
    // operation would otherwise land in another slot.
    const std::string count = std::to_string(geometry_.SlotCount);
    const std::string file = std::to_string(ChosenSlot + 1);
    host_.AddLine(Text("该手持机只有" + count + "个文件位置，没有文件" + file + "，手持机未做任何改动",
                       "This Pocklar has " + count + (geometry_.SlotCount == 1 ? " file slot" : " file slots") +
                           ", there is no File" + file + ": the Pocklar is left unchanged"));
    return false;
}

void HandheldSlots::RequestStop()
{
    {
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopped_.notify_all();
}

bool HandheldSlots::Sleep()
{
    std::unique_lock lock(stopMutex_);
    return !stopped_.wait_for(lock, PassTime, [this] { return stop_.load(); });
}

void HandheldSlots::ShowNotFound(bool asLine)
{
    LoaderName = NotFoundText(Language);
    host_.ShowLoaderName(LoaderName);
    if (asLine)
        host_.AddLine(LoaderName);
    const std::string cause = HandheldOpenFailureText(disks_, Language);
    if (!cause.empty())
        host_.AddLine(cause);
}

bool HandheldSlots::SearchAndEnable(bool notFoundLine)
{
    if (!FindAndEnableWrite(session_)) {
        ShowNotFound(notFoundLine);
        return false;
    }
    return true;
}

// SectorText with its last byte taken as the end.
std::string HandheldSlots::ResultText() const
{
    return FieldText(reinterpret_cast<const char*>(info_.SectorText.data()), info_.SectorText.size() - 1);
}

bool HandheldSlots::SearchForListing()
{
    if (SearchAndEnable(false))
        return true;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(geometry_.SlotCount, MaxSlots); ++i)
        slotTexts_[i].clear();
    return false;
}

void HandheldSlots::FindLoader()
{
    if (!SearchForListing())
        return;
    host_.ClearLines();
    ListSlots();
}

void HandheldSlots::ListSlotsBelowLines()
{
    if (!SearchForListing())
        return;
    host_.AddLine(SlotListSeparator);
    ListSlots();
}

void HandheldSlots::ListSlots()
{
    LoaderName = info_.IdText.substr(0, 24);
    host_.ShowLoaderName(LoaderName);
    // A failed read must not show what an earlier listing found.
    copies_ = SlotCopies{};
    ReadSlotHeaders(disks_, info_, geometry_, copies_);
    const std::uint32_t count = std::min<std::uint32_t>(geometry_.SlotCount, MaxSlots);
    for (std::uint32_t i = 0; i < count; ++i)
        DescribeSlot(copies_.SlotHeaderCopies[i].data(), copies_.SlotInfoCopies[i].data(), Language, slotTexts_[i]);

    host_.AddLine("ProductType:" + info_.DeviceTypeName);
    host_.AddLine(Text("执行结果:", "ExecResult:") + ResultText());
    host_.AddLine("");
    for (std::uint32_t i = 0; i < count; ++i)
        host_.AddLine(Text("文件", "File") + std::to_string(i + 1) + ":" + slotTexts_[i] + "\r\n====================");
    host_.ShowFromTop();
}

bool HandheldSlots::BuildProjectFile(const ProjectInputs& request, std::string& projectPath)
{
    ProjectInputs inputs = request;
    inputs.Language = Language;
    try {
        PreparedProject prepared = PrepareProject(inputs);
        for (const std::string& line : prepared.Lines)
            host_.AddLine(line);
        TDiskInfo found;
        HandheldGeometry foundGeometry;
        const bool handheldFound = FindHandheld(disks_, found, foundGeometry) == 0;
        if (handheldFound) {
            info_ = found;
            geometry_ = foundGeometry;
            LoaderName = info_.IdText.substr(0, 24);
            host_.ShowLoaderName(LoaderName);
        }
        const BuiltProject built = SealProject(std::move(prepared), inputs, LoaderName, handheldFound);
        if (!WriteWholeFile(built.FilePath, ProjectBytes(built.Header, built.Code))) {
            host_.AddLine(Text("生成文件失败:", "Fail to Create File:") + built.FilePath);
            return false;
        }
        host_.AddLine(Text("生成了文件:", "Created File:") + built.FilePath);
        projectPath = built.FilePath;
        return true;
    } catch (const ProjectBuildError& error) {
        host_.AddLine(error.what());
    }
    return false;
}

bool HandheldSlots::DownloadProjectFile(const std::string& path, const ProjectInputs& inputs)
{
    host_.ClearLines();
    const std::string extension = std::filesystem::path(path).extension().string();
    const std::string lowerExtension = LowerCaseExtension(path);
    std::string source = path;
    if (extension == ".ppf" || extension == ".pcf") {
        host_.AddLine(Text("已选择下载的文件:", "File To Download:") + path);
    } else if (lowerExtension == ".ppf" || lowerExtension == ".pcf") {
        // Taken as a program file it would give a project of a project.
        host_.AddLine(Text("工程文件的扩展名须为小写(.ppf或.pcf):",
                           "A project file needs a lower-case extension (.ppf or .pcf):") +
                      path);
        return false;
    } else if (!BuildProjectFile(inputs, source)) {
        return false;
    }

    const std::string failed = Text("文件:" + source + "下载出错", "File:" + source + "Download Error!!!");
    ProjectImage project;
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(source, ProjectFileLimit);
    const ProjectCheck check = bytes ? ReadProjectFileBytes(*bytes, project) : ProjectCheck::BadLength;
    if (check == ProjectCheck::NotAProject)
        return false;
    if (check == ProjectCheck::BadCrc) {
        host_.AddLine(Text("文件CRC错误!!!", "CRC check sum Error!!!"));
        return false;
    }
    if (check != ProjectCheck::Good) {
        host_.AddLine(failed);
        return false;
    }
    if (!SearchAndEnable(true) || !ChosenSlotExists())
        return false;
    if (!WriteProject(project, source))
        return false;
    host_.AddLine(Text("文件:" + source + "下载完成", "File:" + source + "Download Ok!!!"));
    return true;
}

bool HandheldSlots::WriteProject(const ProjectImage& project, const std::string& source)
{
    const std::string failed = Text("文件:" + source + "下载出错", "File:" + source + "Download Error!!!");
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks_, info_);
    if (!disk) {
        host_.AddLine(failed);
        return false;
    }
    const std::uint32_t base = SlotBase(geometry_, Slot());
    for (std::uint32_t k = 0; k < HeaderSectors; ++k) {
        if (WriteToBuffer(*disk, project.HeaderBytes.data() + DiskSectorBytes * k, base + HeaderSectorOffset + k) != 0) {
            host_.AddLine(failed);
            return false;
        }
    }
    host_.AddLine(Text("正下载文件到手持机中...", "Downloading to Pocklar!!!"));
    const std::uint32_t sectors = CodeSectors(project.Header.CodeLength);
    for (std::uint32_t i = 0; i < sectors; ++i) {
        if (WriteToBuffer(*disk, project.Code.data() + DiskSectorBytes * i, base + i) != 0) {
            host_.AddLine(failed);
            return false;
        }
    }
    return true;
}

void HandheldSlots::PickedFileDownload(const std::string& path, const ProjectInputs& inputs)
{
    DownloadProjectFile(path, inputs);
    ListSlotsBelowLines();
}

void HandheldSlots::UploadSlot(const std::string& folder)
{
    // An upload takes the handheld of the last search.
    if (EnableUserWrite(disks_, info_) < 0) {
        host_.AddLine(Text("未找到手持机,请先按\"搜索手持机\"", "Pocklar Not Found!!! Press \"Find Loader\" first"));
        return;
    }
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks_, info_);
    if (!disk)
        return;
    const std::string readFailed = Text("读手持机出错!!!", "Read From Pocklar Error!!!");
    const std::string crcFailed = Text("文件CRC错误!!!", "CRC check sum Error!!!");
    const std::uint32_t slot = Slot();
    const std::uint32_t base = SlotBase(geometry_, slot);
    ProjectImage project;
    for (std::uint32_t k = 0; k < HeaderSectors; ++k) {
        if (ReadToBuffer(*disk, project.HeaderBytes.data() + DiskSectorBytes * k, base + HeaderSectorOffset + k) != 0) {
            host_.AddLine(readFailed);
            return;
        }
    }
    project.Header = ParseProjectHeader(project.HeaderBytes);
    const ProjectCheck header = CheckSlotHeader(project.Header);
    if (header == ProjectCheck::NotAProject)
        return;
    if (header != ProjectCheck::Good) {
        // Longer than a slot holds: its CRC cannot be taken.
        host_.AddLine(crcFailed);
        return;
    }
    const std::uint32_t sectors = CodeSectors(project.Header.CodeLength);
    for (std::uint32_t i = 0; i < sectors; ++i) {
        if (ReadToBuffer(*disk, project.Code.data() + DiskSectorBytes * i, base + i) != 0) {
            host_.AddLine(readFailed);
            return;
        }
    }
    disk.reset();

    switch (CheckSlotCode(project)) {
    case ProjectCheck::Good:
        break;
    case ProjectCheck::BadDigest:
        host_.AddLine(Text("文件MD值错误!!!禁止上传", "MD check sum Error!!!No Upload Allowed"));
        return;
    default:
        host_.AddLine(crcFailed);
        return;
    }
    const std::optional<std::string> name = UploadFileName(project.Header, slot);
    if (!name) {
        host_.AddLine(Text("文件名不可用:", "Unusable file name:") + FieldText(project.Header.NameHead));
        return;
    }
    const std::string file = folder + "/" + *name;
    std::vector<std::uint8_t> bytes(project.HeaderBytes.begin(), project.HeaderBytes.end());
    bytes.insert(bytes.end(), project.Code.begin(), project.Code.begin() + project.Header.CodeLength);
    if (!WriteWholeFile(file, bytes)) {
        host_.AddLine(Text("文件:" + file + "上载出错", "File:" + file + "Upload Error!!!"));
        return;
    }
    host_.AddLine(Text("文件:" + file + "上载完成", "File:" + file + "Upload Ok!!!"));
}

void HandheldSlots::ClearSlot()
{
    if (!SearchAndEnable(false))
        return;
    host_.ClearLines();
    if (!ChosenSlotExists())
        return;
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks_, info_);
    if (!disk)
        return;
    const std::uint32_t slot = Slot();
    const std::uint32_t base = SlotBase(geometry_, slot);
    const std::string failed = Text("清除文件:" + std::to_string(slot) + " 出错",
                                    "Erase File:" + std::to_string(slot) + " Error!!!");
    Sector erased;
    erased.fill(0xFF);
    if (WriteToBuffer(*disk, erased.data(), base + HeaderSectorOffset) != 0) {
        host_.AddLine(failed);
        return;
    }
    host_.AddLine(Text("清除文件头信息", "Erase FileHeader Info Ok!!!"));
    host_.AddLine(Text("正清除文件内容", "Eraseing FileHeader Info!!!"));
    for (std::uint32_t i = 0; i < MaxCodeSectors; ++i) {
        if (i % 10 == 0)
            host_.RewriteLastLine(Text("正清除文件内容", "Eraseing FileHeader Info!!!") + std::to_string(i));
        if (WriteToBuffer(*disk, erased.data(), base + i) != 0) {
            host_.AddLine(failed);
            return;
        }
    }
    host_.AddLine(Text("清除文件:" + std::to_string(slot) + " 完成", "Erase File:" + std::to_string(slot) + " Ok!!!"));
}

HandheldSlots::WaitEnd HandheldSlots::WaitForReturn(int passes, const std::string& chineseCounter,
                                                    const std::string& englishCounter)
{
    // Back means: seen gone once (it left to do the work), then the same
    // handheld again. Right after the command it may still be present.
    bool seenAway = false;
    const std::string id = info_.IdText;
    for (int i = 1;; ++i) {
        const bool stopped = !Sleep();
        host_.RewriteLastLine(Text(chineseCounter + std::to_string(i / 10) + "秒",
                                   englishCounter + std::to_string(i / 10)));
        TDiskInfo found;
        HandheldGeometry foundGeometry;
        if (FindHandheld(disks_, found, foundGeometry) != 0) {
            seenAway = true;
        } else if (seenAway && found.IdText == id) {
            info_ = found;
            geometry_ = foundGeometry;
            return WaitEnd::Back;
        }
        if (stopped || stop_)
            return WaitEnd::Stopped;
        if (i >= passes)
            return WaitEnd::TimedOut;
    }
}

void HandheldSlots::EncipherSlot()
{
    if (!SearchAndEnable(false))
        return;
    if (IsMiniHandheld(info_)) {
        host_.ShowMessageBox("No Uploader Allowed", "mini Type");
        return;
    }
    host_.ClearLines();
    if (!ChosenSlotExists())
        return;
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks_, info_);
    if (!disk)
        return;
    std::uint8_t block[64] = {};
    WriteU32LE(block, 2);
    if (CipherFile(*disk, Slot(), block) != 0) {
        host_.AddLine(Text("加解密操作出错", "encryption/decryption Error!!!"));
        return;
    }
    disk.reset();
    host_.AddLine(Text("开始加解密操作", "Start encryption/decryption!!!"));
    switch (WaitForReturn(EncipherPasses, "加解密操作已进行", "encryption/decryption doing")) {
    case WaitEnd::Back:
        // The slot list that follows shows the handheld's result text.
        host_.AddLine(Text("加解密操作已完成", "Encryption/decryption Complete!!!"));
        ListSlotsBelowLines();
        break;
    case WaitEnd::TimedOut:
        ShowNotFound(true);
        break;
    case WaitEnd::Stopped:
        break;
    }
}

bool HandheldSlots::SearchForProgramming()
{
    return SearchAndEnable(false);
}

bool HandheldSlots::MiniFound() const
{
    return IsMiniHandheld(info_);
}

bool HandheldSlots::ProgramOnline(const std::string& path, const ProjectInputs& inputs)
{
    return SearchForProgramming() && ProgramFoundHandheld(path, inputs);
}

bool HandheldSlots::ProgramFoundHandheld(const std::string& path, const ProjectInputs& inputs)
{
    if (!MiniFound()) {
        // A chip must not be programmed from what the slot held before.
        if (!DownloadProjectFile(path, inputs))
            return false;
    } else {
        host_.AddLine(Text("mini型不下载只烧录", "Only program,No download for mini type!!!"));
    }
    // The project is in the slot, but nothing is programmed until the
    // handheld takes StartIsp.
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks_, info_);
    const std::uint8_t block[64] = {};
    if (!disk || StartIsp(*disk, Slot(), block) != 0) {
        host_.AddLine(Text("在线编程未开始:无法写入手持机", "ISP download not started: cannot write to Pocklar!!!"));
        return false;
    }
    disk.reset();
    host_.AddLine(Text("开始在线编程操作", "Start ISP download!!!"));
    host_.AddLine(Text("在线编程操作已进行0秒", "ISP downloading0"));
    switch (WaitForReturn(IspPasses, "在线编程操作已进行", "ISP downloading")) {
    case WaitEnd::Back:
        break;
    case WaitEnd::TimedOut:
        ShowNotFound(true);
        return false;
    case WaitEnd::Stopped:
        return false;
    }
    // What the result text says is the handheld's; the serial number steps
    // either way (a number skipped is harmless, one used twice is not).
    host_.AddLine(Text("执行结果:", "ExecResult:") + ResultText());
    host_.AddLine(Text("在线编程操作已完成", "ISP download Complete!!!"));
    return true;
}

bool HandheldSlots::SearchForUpdate()
{
    return SearchAndEnable(true);
}

bool HandheldSlots::UpdateFirmware(std::uint32_t k, const std::string& path)
{
    SlotHostLines lines(host_, Language);
    return UpdateHandheldSlot(lines, session_, k, path);
}

void HandheldSlots::EnableUpdateDriverDisk()
{
    SlotHostLines lines(host_, Language);
    brimvo::EnableUpdateDriverDisk(lines, session_);
}

void HandheldSlots::SendPassword(PasswordKind kind, std::string& password, std::string& ispCodeProtectPwd)
{
    SlotHostLines lines(host_, Language);
    SetHandheldPassword(lines, session_, kind, password, ispCodeProtectPwd);
}

}  // namespace brimvo
