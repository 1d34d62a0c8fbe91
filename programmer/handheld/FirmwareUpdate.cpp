/*
 * Turns the operator's choice of an update file into a write of one update slot and reports each
 * outcome as a line in the host's language. UpdateHandheldSlot checks the name, reads and checks
 * the whole file, enables user writing, then hands the file to WriteUpdateSlot, which opens the
 * handheld once and writes it sector by sector. Refusal lines come from a table keyed by the
 * reason the file reader throws.
 */
#include "FirmwareUpdate.h"

#include "ImageReaders.h"

#include <algorithm>
#include <iterator>

namespace brimvo {

namespace {

// Exact, case-sensitive suffix test: "a.VKP" fails here and is then told apart by
// UpdateFileNameRefusedLine; a name shorter than four characters fails without comparing.
bool EndsWithVkp(const std::string& path)
{
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".vkp") == 0;
}

// A ".vkp" in another case is only a matter of case; any other name is not
// an update file at all.
std::string UpdateFileNameRefusedLine(int language, const std::string& path)
{
    if (LowerCaseExtension(path) == ".vkp")
        return LanguageLine(language, "升级文件的扩展名须为小写(.vkp):",
                            "An update file needs a lower-case extension (.vkp):");
    return LanguageLine(language, "升级文件须为.vkp文件:", "An update file is a .vkp file:");
}

}  // namespace

std::string UpdateFileRefusedLine(int language, UpdateFileError::Reason reason)
{
    using Reason = UpdateFileError::Reason;
    struct Why {
        Reason reason;
        const char* chinese;
        const char* english;
    };
    // One entry per reason; the lookup below takes the entry whose reason matches.
    static constexpr Why texts[] = {
        {Reason::Unreadable, "文件无法读取", "the file cannot be read"},
        {Reason::Truncated, "文件不完整", "the file is truncated"},
        {Reason::WrongMagic, "不是手持机升级文件", "not an update file for the Pocklar"},
        {Reason::NoCode, "文件中没有程序代码", "the file holds no code"},
        {Reason::TooLong, "程序代码超过0x3C000字节", "the code is longer than 0x3C000 bytes"},
        {Reason::SizeMismatch, "文件长度与文件头不符", "the file size does not match its header"},
    };
    const Why* why = std::find_if(std::begin(texts), std::end(texts), [&](const Why& w) { return w.reason == reason; });
    return LanguageLine(language, std::string("升级文件无效,未写入手持机:") + why->chinese,
                        std::string("Update file refused, nothing written:") + why->english);
}

int WriteUpdateSlot(DiskSystem& disks, const TDiskInfo& info, const HandheldGeometry& geometry, std::uint32_t k,
                    const UpdateFile& file)
{
    // Checked before the modulo below, which would divide by zero for a geometry without update
    // slots.
    if (geometry.UpdateSlotCount == 0)
        return -1;
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks, info);
    if (!disk)
        return -1;
    // k is folded into range, so k = 5 with 2 update slots writes slot 1; the header sector
    // follows the slot's UpdateCodeSectors code sectors.
    const std::uint32_t base = UpdateBase(geometry, k % geometry.UpdateSlotCount);
    const std::uint32_t headerSector = base + UpdateCodeSectors;
    Sector blank;
    // Blanking the header to 0xFF first means a write that stops partway leaves a slot with no
    // header rather than a header over partial code.
    blank.fill(0xFF);
    if (WriteToBuffer(*disk, blank.data(), headerSector) != 0)
        return -1;
    // Code sector i goes to base + i from offset i * 512 of file.Code; a failed write returns at
    // once, leaving the header blank.
    for (std::uint32_t i = 0; i < file.CodeSectorCount(); ++i)
        if (WriteToBuffer(*disk, file.Code.data() + std::size_t{i} * 512, base + i) != 0)
            return -1;
    return WriteToBuffer(*disk, file.HeaderSector().data(), headerSector);
}

bool UpdateHandheldSlot(HandheldHost& host, HandheldSession& session, std::uint32_t k, const std::string& path)
{
    const int language = host.Language();
    // A mini handheld has a single update slot, so every menu item maps to slot 0.
    if (IsMiniHandheld(session.Info))
        k = 0;
    host.ClearLines();
    // The list was just cleared: a name the update does not take says why.
    if (!EndsWithVkp(path)) {
        host.AddLine(UpdateFileNameRefusedLine(language, path) + path);
        return false;
    }
    host.AddLine(LanguageLine(language, "已选择下载的文件:", "File To Download:") + path);

    // ReadUpdateFile throws UpdateFileError for a rejected file; nothing reaches the handheld
    // before this succeeds.
    UpdateFile file;
    try {
        file = ReadUpdateFile(path);
    } catch (const UpdateFileError& error) {
        host.AddLine(UpdateFileRefusedLine(language, error.reason()));
        return false;
    }

    // The search set the geometry: a handheld found has update slots.
    if (session.Geometry.UpdateSlotCount != 0)
        k %= session.Geometry.UpdateSlotCount;
    // Slots are shown counted from 1: k = 0 is shown as Slot1.
    const std::string slotText = std::to_string(k + 1);
    // The short-circuit skips the write when enabling fails, and both failures give the same
    // download-error line.
    if (EnableUserWrite(session.Disks, session.Info) != 0 ||
        WriteUpdateSlot(session.Disks, session.Info, session.Geometry, k, file) != 0) {
        host.AddLine(LanguageLine(language, "文件:" + path + "下载出错", "File:" + path + "Download Error!!!"));
        return false;
    }
    // Only the two device types that know update slots are told how to switch.
    const bool uni = session.Info.DeviceTypeName.compare(0, 3, "Uni") == 0;
    // Other device types get no completion line, though the result is still true.
    if (!uni && !IsMiniHandheld(session.Info))
        return true;
    host.AddLine(LanguageLine(language, "文件:" + path + "下载到Slot" + slotText + "完成",
                              "File:" + path + "Download To Slot" + slotText + "Ok!!!"));
    if (uni)
        host.AddLine(LanguageLine(language,
                                  "请保持按住'8'键后，将手持机上电开机，进入手持机BIOS程序管理器，选'更换程序'"
                                  "更换和升级手持机软件",
                                  "Please turn the flash loader off,then turn on with hold the key '8', enter BIOS "
                                  "in flash loader. Select Update System"));
    else
        host.AddLine(LanguageLine(language, "请按键开始更新程序", "Pls Press the Key to Update firmware"));
    return true;
}

void EnableUpdateDriverDisk(HandheldHost& host, HandheldSession& session)
{
    // No handheld: nothing to say.
    if (!FindAndEnableWrite(session))
        return;
    if (EnableDriveDiskWrite(session.Disks, session.Info) == 0)
        host.AddLine("Ok,The write protect of RV417DRV disk is disable now....");
    else
        host.AddLine("Fail to disable write protect of RV417DRV disk");
}

}  // namespace brimvo
