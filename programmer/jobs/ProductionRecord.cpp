/*
 * Builds one JSON line per programming run and appends it to a record file. The line holds the
 * time, port, command, options, the image and its SHA-256, the chip identity, the stamped serial
 * number and the result of each step. The chip identity is read from engine fields chosen by
 * mission family: LPC, the IAP loader, or the STM32 bootloader. ForgetChipIdentity clears the
 * fields of that same family. ProductionRecordFile opens its path once. Before each append it
 * checks that the path still names the open file and opens it again if not, then writes under an
 * in-process mutex and an exclusive flock. A write that fails is cut back, so the file keeps whole
 * records only.
 */
#include "ProductionRecord.h"

#include "EngineText.h"
#include "JobPreparation.h"
#include "JsonText.h"
#include "LpcChipTable.h"
#include "SerialNoStep.h"
#include "SerialNumbers.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {

namespace {

std::string HexNumber(std::uint32_t value, int digits)
{
    char text[16];
    // "%0*X" pads to the given number of digits: 0x410 with 4 digits gives "0x0410". The buffer
    // holds "0x", 8 digits and the terminator.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

void WriteChip(JsonWriter& json, const RecordChipIdentity& chip)
{
    json.BeginObject("chip");
    // The stm32 object is written only when at least one of its values is known; otherwise "chip"
    // may end up as an empty object.
    if (chip.StmProductId || chip.FlashKB || !chip.UniqueId.empty()) {
        json.BeginObject("stm32");
        if (chip.StmProductId)
            json.String("product_id", HexNumber(*chip.StmProductId, 4));
        if (chip.FlashKB)
            json.Number("flash_kb", *chip.FlashKB);
        if (!chip.UniqueId.empty())
            json.String("unique_id", HexBytesText(chip.UniqueId.data(), chip.UniqueId.size()));
        json.EndObject();
    }
    if (chip.LpcPartId || !chip.LpcPartName.empty()) {
        json.BeginObject("lpc");
        if (chip.LpcPartId)
            json.String("part_id", HexNumber(*chip.LpcPartId, 8));
        if (!chip.LpcPartName.empty())
            json.String("name", chip.LpcPartName);
        json.EndObject();
    }
    json.EndObject();
}

void WriteSerialNumber(JsonWriter& json, const RecordSerialNumber& number)
{
    json.BeginObject("serial_number")
        .String("value", number.Value)
        .String("address", HexNumber(number.Address, 8))
        .String("bytes", HexBytesText(number.Bytes.data(), number.Bytes.size()))
        .Bool("void", number.Void)
        .EndObject();
}

}  // namespace

RecordChipIdentity StmChipIdentity(const EngineFields& fields)
{
    RecordChipIdentity chip;
    // No part has 0: GET ID did not answer as it should.
    if (fields.ChipPid != 0)
        chip.StmProductId = fields.ChipPid;
    // A read-protected chip tells neither its flash size nor its unique ID.
    if (fields.FlashKB != 0) {
        chip.FlashKB = fields.FlashKB;
        // The first 12 bytes of ChipUid are taken, only when the flash size was read.
        chip.UniqueId.assign(fields.ChipUid.begin(), fields.ChipUid.begin() + 12);
    }
    return chip;
}

RecordChipIdentity LpcChipIdentity(const EngineFields& fields)
{
    RecordChipIdentity chip;
    const std::string& text = fields.LpcPartIdText;
    std::uint32_t id = 0;
    // The text must be non-empty and parse as a decimal number with nothing left over; "12345 "
    // with a trailing space gives no part ID.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty())
        chip.LpcPartId = id;
    // A row outside the table leaves the name empty instead of reading past the table.
    if (fields.LpcChipRow && *fields.LpcChipRow < LpcChipTable.size()) {
        const auto& name = LpcChipTable[*fields.LpcChipRow].Name;
        // The table's name is a fixed character array; it is cut at its first NUL, or taken whole
        // when it has none.
        chip.LpcPartName.assign(name.data(), std::find(name.begin(), name.end(), '\0'));
    }
    return chip;
}

RecordChipIdentity IapChipIdentity(const EngineFields& fields)
{
    // The loader's chip information holds what it was stamped with: the
    // flash size in KiB (3 bytes) at 0, the unique ID at 8 to 19.
    const auto& info = fields.IapChipInfoBuffer;
    RecordChipIdentity chip;
    // All twenty bytes zero means the loader gave nothing, and the identity stays empty.
    if (std::all_of(info.begin(), info.begin() + 20, [](std::uint8_t b) { return b == 0; }))
        return chip;
    // The three bytes are little-endian: 00 01 00 gives 256 KiB.
    if (const std::uint32_t flashKB = info[0] | info[1] << 8 | info[2] << 16; flashKB != 0)
        chip.FlashKB = flashKB;
    // The unique ID is taken even when the flash size is zero.
    chip.UniqueId.assign(info.begin() + 8, info.begin() + 20);
    return chip;
}

namespace {

bool IsLpcMission(std::string_view mission)
{
    // Missions are compared by their text against each LPC job's mission.
    for (const JobCommand* job : {&jobs::LpcReadInfo, &jobs::LpcErase, &jobs::LpcDownload, &jobs::LpcTestRamIsp})
        if (job->mission == mission)
            return true;
    return false;
}

bool IsIapMission(std::string_view mission)
{
    return mission == jobs::ConnectIap.mission || mission == jobs::DownloadThroughIap.mission;
}

}  // namespace

void ForgetChipIdentity(EngineFields& fields, std::string_view mission)
{
    if (IsLpcMission(mission)) {
        fields.LpcPartIdText.clear();
        fields.LpcChipRow.reset();
    } else if (IsIapMission(mission)) {
        // An all-zero buffer is what IapChipIdentity reads as "nothing known".
        fields.IapChipInfoBuffer.fill(0);
    } else {
        fields.ChipPid = 0;
        fields.FlashKB = 0;
        fields.ChipUid.fill(0);
    }
}

std::optional<RecordChipIdentity> ChipIdentityOfMission(const EngineFields& fields, const JobOutcome& outcome,
                                                        std::string_view mission)
{
    // A chip identity is recorded only when the connect step succeeded.
    if (outcome.Connect != StepOutcome::Done)
        return std::nullopt;
    RecordChipIdentity chip = IsLpcMission(mission)   ? LpcChipIdentity(fields)
                              : IsIapMission(mission) ? IapChipIdentity(fields)
                                                      : StmChipIdentity(fields);
    // The unique ID is not part of this test, so an identity that holds only a unique ID is
    // dropped.
    if (!chip.StmProductId && !chip.FlashKB && !chip.LpcPartId && chip.LpcPartName.empty())
        return std::nullopt;
    return chip;
}

RecordSerialNumber StampedSerialNumber(const EngineFields& fields, const TakenSerialNo& taken)
{
    // The section gives the address and length of the serial-number record inside the image.
    const SerialNoRecordFields where = SerialNoFields(BuildSerialNoRecord(taken.Section));
    RecordSerialNumber number;
    number.Value = taken.Number;
    number.Address = where.address;
    for (std::uint32_t i = 0; i < where.length; ++i) {
        // The offset is computed in 64 bits. An address below ImageBase wraps to a huge value and
        // fails the size test, so bytes outside the image are skipped and Bytes may come out
        // shorter than the length.
        const std::uint64_t at = std::uint64_t(where.address) + i - fields.ImageBase;
        if (at < fields.FirmwareImage.size())
            number.Bytes.push_back(fields.FirmwareImage[at]);
    }
    return number;
}

std::string RecordCommandName(std::string_view mission)
{
    // Maps each mission to its command-line name; any mission not listed is recorded under its own
    // text.
    const std::pair<const JobCommand*, const char*> names[] = {
        {&jobs::ReadStm32Info, "info"},       {&jobs::Stm32Erase, "erase"},
        {&jobs::Stm32Program, "write"},       {&jobs::ReadStm32Flash, "read"},
        {&jobs::Stm32Go, "go"},               {&jobs::BurnIap, "burn-iap"},
        {&jobs::DownloadThroughIap, "iap-write"}, {&jobs::LpcReadInfo, "lpc-info"},
        {&jobs::LpcErase, "lpc-erase"},       {&jobs::LpcDownload, "lpc-write"},
        {&jobs::LpcTestRamIsp, "lpc-ramtest"},
    };
    for (const auto& [job, name] : names)
        if (job->mission == mission)
            return name;
    return std::string(mission);
}

std::vector<RecordStep> RecordStepsOf(const JobOutcome& outcome)
{
    // Steps are listed in this fixed order. Steps not asked for are left out, and any outcome
    // other than Done is recorded as "failed".
    const std::pair<const char*, StepOutcome> steps[] = {
        {"connect", outcome.Connect}, {"erase", outcome.Erase},         {"write", outcome.Write},
        {"verify", outcome.Verify},   {"option_bytes", outcome.OptionBytes}, {"go", outcome.Go},
    };
    std::vector<RecordStep> recorded;
    for (const auto& [name, step] : steps)
        if (step != StepOutcome::NotAsked)
            recorded.push_back({name, step == StepOutcome::Done ? "ok" : "failed"});
    // A stop is added after all the steps.
    if (outcome.Stopped)
        recorded.push_back({"stop", "stopped"});
    return recorded;
}

std::string IsoLocalTime(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    // The milliseconds are floored to the whole second below. For -1.25 s, the cast gives -1 s and
    // -250 ms, and the correction makes that -2 s and 750 ms.
    auto secondsPart = duration_cast<seconds>(sinceEpoch);
    auto millisecondsPart = duration_cast<milliseconds>(sinceEpoch - secondsPart).count();
    if (millisecondsPart < 0) {
        secondsPart -= seconds(1);
        millisecondsPart += 1000;
    }
    const std::time_t whole = static_cast<std::time_t>(secondsPart.count());
    std::tm local{};
    ::localtime_r(&whole, &local);
    // tm_gmtoff is in seconds east of UTC; -16200 gives -270 minutes and prints as "-04:30".
    const int offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millisecondsPart), offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string ProductionRecordLine(const ProductionRecord& record)
{
    JsonWriter json;
    json.BeginObject()
        .String("time", IsoLocalTime(record.Time))
        .String("port", record.Port)
        .String("command", record.Command);
    json.BeginArray("options");
    for (const std::string& option : record.Options)
        json.String({}, option);
    json.EndArray();
    // A run without an image records "image" as null.
    if (record.ImagePath.empty()) {
        json.Null("image");
    } else {
        json.BeginObject("image").String("path", record.ImagePath);
        // A name in another encoding than UTF-8 reads with U+FFFD in "path";
        // its bytes are kept here.
        if (!IsValidUtf8(record.ImagePath))
            json.String("path_escaped", EscapedBytes(record.ImagePath));
        json.OptionalString("sha256", record.ImageSha256.empty() ? std::nullopt : std::optional(record.ImageSha256));
        json.EndObject();
    }
    if (record.Chip)
        WriteChip(json, *record.Chip);
    else
        json.Null("chip");
    if (record.SerialNumber)
        WriteSerialNumber(json, *record.SerialNumber);
    else
        json.Null("serial_number");
    json.BeginArray("steps");
    for (const RecordStep& step : record.Steps)
        json.BeginObject().String("step", step.Name).String("result", step.Result).EndObject();
    json.EndArray();
    // A last line is given only when the run was not done.
    json.Bool("done", record.Done)
        .OptionalString("last_line", record.Done ? std::nullopt : std::optional(record.LastLine))
        .Number("duration_ms", record.DurationMs)
        .String("version", record.Version)
        .EndObject();
    // Each record ends with a newline, so the file holds one JSON value per line.
    return json.Text() + "\n";
}

std::string FileSha256(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot be read (" + std::strerror(errno) + ")");
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    char buffer[65536];
    // The file is read in 64 KiB blocks. The last, short block fails the read but still has a
    // non-zero gcount, so it is hashed too; the loop ends when a read yields nothing.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(in.gcount())) != 1)
            throw std::runtime_error("SHA-256 failed");
    }
    // bad() tells a read error apart from the normal end of file that ends the loop.
    if (in.bad())
        throw std::runtime_error(path + ": read error");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 failed");
    // Lower case, as sha256sum and OpenSSL print it.
    std::string text = HexBytesText(digest, length);
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

namespace {

// O_NONBLOCK: a FIFO without a reader is refused at once instead of holding
// the run; it changes nothing for a regular file. Read as well as written:
// the last byte tells whether the file ends on a whole line.
int OpenRecordFile(const std::string& path)
{
    // O_APPEND puts every write at the end of the file; the 0644 mode applies only when the file
    // is created.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        const int error = errno;
        struct stat status {};
        // After a failed open, stat tells a path that exists but is neither a file nor a folder,
        // such as a FIFO without a reader, from other errors; a folder keeps the system's own
        // message.
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            throw std::runtime_error("record file " + path + ": not a regular file");
        throw std::runtime_error("record file " + path + ": " + std::strerror(error));
    }
    struct stat status {};
    // This checks what was actually opened, for example a FIFO that did have a reader.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw std::runtime_error("record file " + path + ": not a regular file");
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    // The same device and inode mean the same file, whatever path led to it.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Holds the record file's lock: every writer of the file appends under it.
class RecordFileLock {
public:
    explicit RecordFileLock(int fd) : fd_(fd)
    {
        // A signal that interrupts the wait only restarts it; any other error throws.
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR)
                throw std::runtime_error(std::string("cannot be locked: ") + std::strerror(errno));
    }
    // The lock is released when the holder goes out of scope, so every return from Append releases
    // it.
    ~RecordFileLock() { ::flock(fd_, LOCK_UN); }
    RecordFileLock(const RecordFileLock&) = delete;
    RecordFileLock& operator=(const RecordFileLock&) = delete;

private:
    int fd_;
};

// Writes all of text at the file's end; the errno of the write that failed.
int WriteWhole(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 is reported as ENOSPC, so the loop cannot spin without progress.
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

ProductionRecordFile::ProductionRecordFile(const std::string& path) : path_(path), fd_(OpenRecordFile(path)) {}

ProductionRecordFile::~ProductionRecordFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ProductionRecordFile::PathNamesOpenFile() const
{
    struct stat onPath {};
    struct stat open {};
    // Returns false when the path no longer exists or now names another file.
    return ::stat(path_.c_str(), &onPath) == 0 && ::fstat(fd_, &open) == 0 && SameFile(onPath, open);
}

void ProductionRecordFile::OpenAgainIfMoved()
{
    if (PathNamesOpenFile())
        return;
    int fd = -1;
    try {
        // The new descriptor is opened before the old one is closed. If opening fails, the old one
        // is kept and RecordFileLost leaves Append, because the call in Append is outside its try.
        fd = OpenRecordFile(path_);
    } catch (const std::runtime_error& error) {
        throw RecordFileLost(std::string(error.what()) + " (the file was moved or removed and cannot be made again)");
    }
    ::close(fd_);
    fd_ = fd;
}

std::optional<std::string> ProductionRecordFile::Append(const ProductionRecord& record)
{
    const std::string line = ProductionRecordLine(record);
    // flock locks belong to the open file description, which this process's threads share through
    // fd_, so the mutex is what keeps those threads apart.
    const std::lock_guard guard(mutex_);
    // Moved or removed between the open and the lock: the path's file is
    // locked and written, never one that is no longer there.
    std::optional<RecordFileLock> lock;
    // Each pass opens the file again if needed, locks it, and checks the path once more under the
    // lock. A file replaced in between is unlocked and the pass repeats, for at most
    // MaxReopenAttempts + 1 passes.
    for (int attempt = 0;; ++attempt) {
        OpenAgainIfMoved();
        try {
            lock.emplace(fd_);
        } catch (const std::runtime_error& error) {
            return "record file " + path_ + ": " + error.what();
        }
        if (PathNamesOpenFile())
            break;
        lock.reset();
        if (attempt == MaxReopenAttempts)
            return "record file " + path_ + ": replaced again and again while the record was written";
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0)
        return "record file " + path_ + ": " + std::strerror(errno);
    // The size is read under the lock, so end is exactly where this record begins.
    const off_t end = status.st_size;
    // Whatever was left unfinished before, this record starts a line.
    std::string text;
    char last = '\n';
    // If an earlier writer left an unfinished line, a newline is written first.
    if (end > 0 && ::pread(fd_, &last, 1, end - 1) == 1 && last != '\n')
        text = "\n";
    text += line;
    int error = WriteWhole(fd_, text);
    // fdatasync makes sure the record has reached the disk before success is reported.
    if (error == 0 && ::fdatasync(fd_) != 0)
        error = errno;
    if (error == 0)
        return std::nullopt;
    // What was written of it is taken back: a record is whole or not there.
    const bool cutBack = ::ftruncate(fd_, end) == 0;
    return "record file " + path_ + ": " + std::strerror(error) + " (the record was not kept"
           + (cutBack ? ")" : "; a part of it remains at the file's end)");
}

}  // namespace brimvo
