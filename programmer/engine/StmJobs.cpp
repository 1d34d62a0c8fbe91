// The STM32 jobs run after the boot-loader connect: programming an image
// into flash or SRAM, and reading the whole flash into a file.

#include "StmJobs.h"

#include "EngineText.h"
#include "Serialisation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace brimvo {

namespace {

constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kSramBase = 0x20000000;
// The boot loader works in the SRAM below this address; SRAM programs start here.
constexpr std::uint32_t kSramProgramStart = 0x20000200;
// A loaded file fills at most this much of the image buffer.
constexpr std::uint32_t kImageWindow = 0x80000;
constexpr std::uint32_t kFlashBlock = 64;
constexpr std::uint32_t kSramBlock = 256;
constexpr std::uint32_t kReadBlock = 256;
constexpr std::int32_t kVerifyMismatch = -100;

// The file being read into, kept under a name of its own beside the target
// until it is complete, so that a failed read never leaves a short file
// under the target's name nor spoils the file that was there.
class PartialFile {
public:
    PartialFile() = default;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
        }
    }

    bool Create(const std::string& target)
    {
        if (target.empty() || target.back() == '/')
            return false;
        target_ = target;
        const std::string stem = target + ".part" + std::to_string(::getpid()) + "-";
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = stem + std::to_string(attempt);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST)
                return fd_ >= 0;
        }
        return false;
    }

    bool Write(const std::uint8_t* data, std::size_t count)
    {
        while (count > 0) {
            const ssize_t n = ::write(fd_, data, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Puts the complete file in the target's place.
    bool Commit()
    {
        const bool synced = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (synced && closed && std::rename(path_.c_str(), target_.c_str()) == 0)
            return true;
        ::unlink(path_.c_str());
        return false;
    }

private:
    int fd_ = -1;
    std::string path_;
    std::string target_;
};

}  // namespace

StmJobs::StmJobs(ChipLink& link, EngineFields& fields, StmBootLoader& bootLoader,
                 std::function<int()> ramIspProgram)
    : link_(link), fields_(fields), bootLoader_(bootLoader), ramIspProgram_(std::move(ramIspProgram))
{
}

int StmJobs::StmProgram()
{
    if (fields_.ImageBase == kFlashBase && fields_.Controls.cbUseRamIsp)
        return ramIspProgram_();
    if ((fields_.ImageBase != kFlashBase && fields_.ImageBase != kSramBase) || !ImageRangeValid(fields_)) {
        link_.ShowLine("程序文件不是0x8000000和0x20000000区域的",
                 "Program Space Must In either (0x08000000-0x0807FFFF) or (0x20000000-0x2000FFFF)");
        return -1;
    }
    const bool flash = fields_.ImageBase == kFlashBase;
    if (fields_.FlashKB == 0) {
        // Removing the protection erases the flash and resets the chip.
        link_.ShowLine("芯片有读保护，请先擦除器件以清除读保护", "Chip is ReadOut Protection,Pls FULL Erase Chip First");
        if (const int result = bootLoader_.StmEraseOrUnprotect(); result < 0)
            return result;
        if (const int result = bootLoader_.StmConnect(); result != 0)
            return result;
        if (flash && !ImageFitsFlash(link_, fields_))
            return -1;
        if (!TakeChipSerialNo(link_, fields_))
            return -1;
    } else if (flash) {
        if (!ImageFitsFlash(link_, fields_) || !TakeChipSerialNo(link_, fields_))
            return -1;
        if (bootLoader_.StmEraseOrUnprotect() < 0) {
            link_.ShowLine("芯片做全片擦除失败", "FULL Chip Erase Failed");
            return -1;
        }
    } else if (!TakeChipSerialNo(link_, fields_)) {
        return -1;
    }
    return fields_.ImageBase == kFlashBase ? ProgramFlashImage() : ProgramSramImage();
}

bool ImageFitsFlash(ChipLink& link, EngineFields& fields)
{
    const std::uint64_t flashEnd = kFlashBase + std::uint64_t{fields.FlashKB} * 1024;
    if (fields.ImageBase != kFlashBase || fields.FlashKB == 0 || fields.ImageEnd < flashEnd)
        return true;
    const std::string kb = std::to_string(fields.FlashKB);
    const std::string end = HexWordText(fields.ImageEnd);
    link.ShowLine("程序文件超出芯片FLASH容量(" + kb + "KB)，结束于0x" + end + "，芯片未改动",
                  "Program file beyond the chip's FLASH (" + kb + "KB): it ends at 0x" + end + "; the chip is unchanged");
    fields.Outcome.Write = StepOutcome::Failed;
    return false;
}

bool ImageRangeValid(const EngineFields& fields)
{
    return fields.ImageStart >= fields.ImageBase && fields.ImageEnd >= fields.ImageStart
        && fields.ImageEnd - fields.ImageBase < kImageWindow;
}

int StmJobs::ProgramFlashImage()
{
    const SerialisationForChip serialisation(link_, fields_);
    return WriteFlashImage();
}

int StmJobs::WriteFlashImage()
{
    const std::string ms = std::to_string(link_.ElapsedMs());
    link_.ShowLine("第" + ms + "毫秒，已准备好", "@" + ms + "ms,Ready for Program");
    ShowWriteStartLine(link_, fields_);
    std::uint32_t address = 0;
    if (WriteImageBlocks(fields_.ImageStart, kFlashBlock, true, fields_.ImageStart, address) != 0)
        return -1;
    ShowWriteEndLine(address - fields_.ImageStart);
    if (fields_.Controls.cbVerify)
        fields_.Outcome.Verify = StepOutcome::Done;

    // Neither a failed option-byte write nor a failed start undoes the
    // programming: the job still counts as done.
    const std::string start = HexWordText(kFlashBase);
    if (fields_.Controls.cbSTMWriteOption) {
        bootLoader_.StmWriteOptionBytes();
    } else if (fields_.Controls.cbSTMExecAfterFlash) {
        ShowGoResult(bootLoader_.Go(kFlashBase) == 0, kFlashBase);
    }
    // The log counts chips that got everything asked for.
    if (!fields_.Outcome.AnyStepFailed()) {
        fields_.ReportText = "Program Success:" + HexBytesText(fields_.ChipUid.data(), 12) + " " + fields_.FilePath;
        link_.AppendProgramLog(fields_.ReportText);
    }
    return 0;
}

int StmJobs::ProgramSramImage()
{
    ShowWriteStartLine(link_, fields_);
    // The figures count from the image's start, or from where writing starts
    // when the image starts above it (where they would run backwards).
    const std::uint32_t origin = std::min(fields_.ImageStart, kSramProgramStart);
    std::uint32_t address = 0;
    if (WriteImageBlocks(kSramProgramStart, kSramBlock, false, origin, address) != 0)
        return -1;
    ShowWriteEndLine(address - origin);
    // A program that did not start is told of: the job asked for it.
    if (bootLoader_.Go(kSramProgramStart) != 0) {
        ShowGoResult(false, kSramProgramStart);
        return 0;
    }
    link_.ShowLine("提示：写入SRAM的程序会固定从0x20000200的中断向量表开始运行程序",
             "Note:Program Load to SRAM will execute from 0x20000200");
    ShowGoResult(true, kSramProgramStart);
    return 0;
}

void StmJobs::ShowGoResult(bool started, std::uint32_t address)
{
    fields_.Outcome.Go = StepOf(started);
    const std::string start = HexWordText(address);
    if (started)
        link_.ShowLine("成功从" + start + "开始运行", "Go from " + start + " Ok");
    else
        link_.ShowLine("从" + start + "开始运行失败", "Go from " + start + " Failed");
}

void ShowWriteStartLine(ChipLink& link, const EngineFields& fields)
{
    const std::string kb = std::to_string((fields.ImageEnd - fields.ImageStart) / 1024);
    const std::string ms = std::to_string(link.ElapsedMs());
    link.ShowLine("开始编程芯片，共需写入" + kb + "KB,耗时" + ms + "毫秒", kb + "KB need Program,@" + ms + "ms");
}

// Writes the blocks from first up to fields_.ImageEnd; address ends past the last
// one. The KB and percentage figures count from origin (at most first).
// 0, or -1 with the failure line shown.
int StmJobs::WriteImageBlocks(std::uint32_t first, std::uint32_t blockSize, bool flash, std::uint32_t origin,
                            std::uint32_t& address)
{
    fields_.Progress = 0;
    fields_.Outcome.Write = StepOutcome::Failed;
    std::uint32_t counter = 0;
    address = first;
    while (address <= fields_.ImageEnd) {
        if (StopAtBlock(link_, fields_))
            return -1;
        NoteBlockSent(fields_, address, blockSize);
        const int result = WriteImageBlock(address, blockSize, flash);
        address += blockSize;
        counter += blockSize;
        const std::string kb = std::to_string((address - origin) / 1024);
        if (result != 0) {
            const std::string percent = std::to_string(fields_.Progress);
            const std::string ms = std::to_string(link_.ElapsedMs());
            link_.ShowLine("写入出错在" + kb + "KB,进度" + percent + "%,耗时" + ms + "毫秒",
                     "Error rised @" + kb + "KB,@" + percent + "%,@" + ms + "ms");
            return -1;
        }
        if (counter > ProgressStep) {
            counter = 0;
            // The blocks before this one already reached 1 KiB past first,
            // all within the image: the divisor is at least 1024.
            fields_.Progress = static_cast<std::int32_t>((address - origin) * 100 / (fields_.ImageEnd - origin));
            const std::string percent = std::to_string(fields_.Progress);
            const std::string ms = std::to_string(link_.ElapsedMs());
            link_.ReplaceLastLine("已写入" + kb + "KB,进度" + percent + "%,耗时" + ms + "毫秒",
                            kb + "KB Writed," + percent + "%,@" + ms + "ms");
            link_.ShowProgress(fields_.Progress);
        }
    }
    fields_.Outcome.Write = StepOutcome::Done;
    return 0;
}

bool StopAtBlock(ChipLink& link, EngineFields& fields)
{
    if (!link.StopRequested())
        return false;
    fields.Outcome.Stopped = true;
    link.ShowLine("已停止", "Stopped");
    return true;
}

bool TakeChipSerialNo(ChipLink& link, EngineFields& fields)
{
    if (link.TakeSerialNo())
        return true;
    if (link.StopRequested())
        fields.Outcome.Stopped = true;
    else
        fields.Outcome.SerialNoRefused = true;
    return false;
}

// One block: 0 written (and read back equal when asked), else the failing code.
int StmJobs::WriteImageBlock(std::uint32_t address, std::uint32_t blockSize, bool flash)
{
    const std::span<const std::uint8_t> block(fields_.FirmwareImage.data() + (address - fields_.ImageBase), blockSize);
    // The flash was erased, so an empty block is there already. SRAM keeps
    // whatever it held: every block is written.
    if (flash && std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; }))
        return 0;
    const int written = bootLoader_.WriteMemory(block, address);
    if (!flash)
        return written;
    if (written != 0) {
        const std::string line = "调试信息：" + std::to_string(written) + " STM_WriteMemory";
        link_.ShowLine(line, line);
        return written;
    }
    if (!fields_.Controls.cbVerify)
        return 0;
    const int read = bootLoader_.ReadMemory(address, static_cast<int>(blockSize));
    if (read < 0) {
        // Nothing was read back, so nothing is verified.
        const std::string line = "调试信息：" + std::to_string(read) + " STM_ReadMemory";
        link_.ShowLine(line, line);
        fields_.Outcome.Verify = StepOutcome::Failed;
        return read;
    }
    if (std::equal(block.begin(), block.end(), fields_.ReceiveBuffer.begin()))
        return 0;
    fields_.Outcome.Verify = StepOutcome::Failed;
    return kVerifyMismatch;
}

void StmJobs::ShowWriteEndLine(std::uint32_t bytes)
{
    fields_.Progress = 100;
    const std::string kb = std::to_string(bytes / 1024);
    const std::string ms = std::to_string(link_.ElapsedMs());
    link_.ReplaceLastLine("共写入" + kb + "KB,进度100%,耗时" + ms + "毫秒", "Write " + kb + "KB Ok,100%,@" + ms + "ms");
    link_.ShowProgress(fields_.Progress);
}

int StmJobs::StmReadFlashToFile()
{
    if (bootLoader_.StmConnect() < 0) {
        link_.ShowLine("连接芯片失败!!!", "Fail to connect chip!!!");
        return -1;
    }
    if (fields_.FlashKB == 0) {
        link_.ShowLine("芯片被读保护!!!", "the Chip is ReadProtected!!!");
        return -1;
    }
    // The range is checked against the chip before anything is read or
    // any file made.
    const std::uint64_t flashBytes = std::uint64_t{fields_.FlashKB} * 1024;
    const std::uint64_t first = fields_.ReadFlashOffset;
    const std::uint64_t size = fields_.ReadFlashLength == 0 ? flashBytes - std::min(first, flashBytes)
                                                            : std::uint64_t{fields_.ReadFlashLength};
    if (size == 0 || first + size > flashBytes) {
        const std::string kb = std::to_string(fields_.FlashKB);
        link_.ShowLine("读出范围超出芯片FLASH(" + kb + "KB)", "Read range beyond the chip's FLASH (" + kb + "KB)");
        return -1;
    }
    PartialFile file;
    if (!file.Create(fields_.ReadFlashFileName)) {
        link_.ShowLine("创建文件失败!!!", "Fail to CreateFile!!!");
        return -1;
    }
    link_.ShowLine("开始读出FLASH", "Start To Read Flash");
    std::uint32_t counter = 0;
    for (std::uint64_t offset = 0; offset < size; offset += kReadBlock) {
        if (StopAtBlock(link_, fields_))
            return -1;
        const auto count = static_cast<int>(std::min<std::uint64_t>(kReadBlock, size - offset));
        if (bootLoader_.ReadMemory(static_cast<std::uint32_t>(kFlashBase + first + offset), count) < 0) {
            link_.ShowLine("读FLASH失败!!!", "Fail to ReadFlash!!!");
            return -1;
        }
        if (!file.Write(fields_.ReceiveBuffer.data(), static_cast<std::size_t>(count))) {
            link_.ShowLine("写文件失败!!!", "Fail to WriteFile!!!");
            return -1;
        }
        counter += kReadBlock;
        if (counter > ProgressStep) {
            counter = 0;
            fields_.Progress = static_cast<std::int32_t>(offset * 100 / size);
            const std::string kb = std::to_string(offset / 1024);
            const std::string percent = std::to_string(fields_.Progress);
            const std::string ms = std::to_string(link_.ElapsedMs());
            link_.ReplaceLastLine("已读出" + kb + "KB,进度" + percent + "%,耗时" + ms + "毫秒",
                            kb + "KB Writed," + percent + "%,@" + ms + "ms");
            link_.ShowProgress(fields_.Progress);
        }
    }
    if (!file.Commit()) {
        link_.ShowLine("写文件失败!!!", "Fail to WriteFile!!!");
        return -1;
    }
    link_.ShowLine("成功读出FLASH!!!", "Success to Read Flash!!!");
    return 0;
}

}  // namespace brimvo
