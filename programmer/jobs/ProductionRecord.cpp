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
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {

namespace {

std::string HexNumber(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

void WriteChip(JsonWriter& json, const RecordChipIdentity& chip)
{
    json.BeginObject("chip");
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
        chip.UniqueId.assign(fields.ChipUid.begin(), fields.ChipUid.begin() + 12);
    }
    return chip;
}

RecordChipIdentity LpcChipIdentity(const EngineFields& fields)
{
    RecordChipIdentity chip;
    const std::string& text = fields.LpcPartIdText;
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty())
        chip.LpcPartId = id;
    if (fields.LpcChipRow && *fields.LpcChipRow < LpcChipTable.size()) {
        const auto& name = LpcChipTable[*fields.LpcChipRow].Name;
        chip.LpcPartName.assign(name.data(), std::find(name.begin(), name.end(), '\0'));
    }
    return chip;
}

namespace {

bool IsLpcMission(std::string_view mission)
{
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
    } else if (!IsIapMission(mission)) {
        fields.ChipPid = 0;
        fields.FlashKB = 0;
        fields.ChipUid.fill(0);
    }
}

std::optional<RecordChipIdentity> ChipIdentityOfMission(const EngineFields& fields, const JobOutcome& outcome,
                                                        std::string_view mission)
{
    if (outcome.Connect != StepOutcome::Done)
        return std::nullopt;
    RecordChipIdentity chip = IsLpcMission(mission) ? LpcChipIdentity(fields) : StmChipIdentity(fields);
    if (IsIapMission(mission))
        chip.StmProductId.reset();
    if (!chip.StmProductId && !chip.FlashKB && !chip.LpcPartId && chip.LpcPartName.empty())
        return std::nullopt;
    return chip;
}

RecordSerialNumber StampedSerialNumber(const EngineFields& fields, const TakenSerialNo& taken)
{
    const SerialNoRecordFields where = SerialNoFields(BuildSerialNoRecord(taken.Section));
    RecordSerialNumber number;
    number.Value = taken.Number;
    number.Address = where.address;
    for (std::uint32_t i = 0; i < where.length; ++i) {
        const std::uint64_t at = std::uint64_t(where.address) + i - fields.ImageBase;
        if (at < fields.FirmwareImage.size())
            number.Bytes.push_back(fields.FirmwareImage[at]);
    }
    return number;
}

std::string RecordCommandName(std::string_view mission)
{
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
    const std::pair<const char*, StepOutcome> steps[] = {
        {"connect", outcome.Connect}, {"erase", outcome.Erase},         {"write", outcome.Write},
        {"verify", outcome.Verify},   {"option_bytes", outcome.OptionBytes}, {"go", outcome.Go},
    };
    std::vector<RecordStep> recorded;
    for (const auto& [name, step] : steps)
        if (step != StepOutcome::NotAsked)
            recorded.push_back({name, step == StepOutcome::Done ? "ok" : "failed"});
    if (outcome.Stopped)
        recorded.push_back({"stop", "stopped"});
    return recorded;
}

std::string IsoLocalTime(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    auto secondsPart = duration_cast<seconds>(sinceEpoch);
    auto millisecondsPart = duration_cast<milliseconds>(sinceEpoch - secondsPart).count();
    if (millisecondsPart < 0) {
        secondsPart -= seconds(1);
        millisecondsPart += 1000;
    }
    const std::time_t whole = static_cast<std::time_t>(secondsPart.count());
    std::tm local{};
    ::localtime_r(&whole, &local);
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
    if (record.ImagePath.empty()) {
        json.Null("image");
    } else {
        json.BeginObject("image").String("path", record.ImagePath);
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
    json.Bool("done", record.Done)
        .OptionalString("last_line", record.Done ? std::nullopt : std::optional(record.LastLine))
        .Number("duration_ms", record.DurationMs)
        .String("version", record.Version)
        .EndObject();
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
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(in.gcount())) != 1)
            throw std::runtime_error("SHA-256 failed");
    }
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

ProductionRecordFile::ProductionRecordFile(const std::string& path) : path_(path)
{
    // O_NONBLOCK: a FIFO without a reader is refused at once instead of
    // holding the run; it changes nothing for a regular file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd_ < 0) {
        const int error = errno;
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            throw std::runtime_error("record file " + path + ": not a regular file");
        throw std::runtime_error("record file " + path + ": " + std::strerror(error));
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("record file " + path + ": not a regular file");
    }
    ::fcntl(fd_, F_SETFL, O_APPEND);
}

ProductionRecordFile::~ProductionRecordFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<std::string> ProductionRecordFile::Append(const ProductionRecord& record)
{
    const std::string line = ProductionRecordLine(record);
    ssize_t written = -1;
    do
        written = ::write(fd_, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    if (written < 0)
        return "record file " + path_ + ": " + std::strerror(errno);
    // The rest is not written after it: another process may have appended
    // meanwhile, and the record would be split around its line.
    if (static_cast<std::size_t>(written) != line.size())
        return "record file " + path_ + ": only " + std::to_string(written) + " of " + std::to_string(line.size())
               + " bytes of the record were written (is the disk full?)";
    if (::fdatasync(fd_) != 0)
        return "record file " + path_ + ": " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace brimvo
