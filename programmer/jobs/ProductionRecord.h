#pragma once

// The production record: one line of JSON per chip (JSON Lines), appended to
// a file that any number of processes may share. Each line says when and on
// which port the chip was done, with which command, image and options, what
// the chip said it is, which serial number it got and how each step went.

#include "EngineFields.h"
#include "JobOutcome.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brimvo {

// What the chip said of itself, as far as the job read it.
struct RecordChipIdentity {
    // STM32: the product ID from GET ID, the flash size in KiB and the
    // 96-bit unique ID (12 bytes as read from the chip).
    std::optional<std::uint32_t> StmProductId;
    std::optional<std::uint32_t> FlashKB;
    std::vector<std::uint8_t> UniqueId;
    // LPC: the part ID as read and the part's name.
    std::optional<std::uint32_t> LpcPartId;
    std::string LpcPartName;
};

// The identity as the engine's fields hold it after this chip's connect
// (STM32 boot loader; LPC ISP). Only right after a connect that succeeded:
// the fields keep the last chip's values until the next one.
RecordChipIdentity StmChipIdentity(const EngineFields& fields);
RecordChipIdentity LpcChipIdentity(const EngineFields& fields);
// Through the IAP loader (which tells no product ID): what its chip
// information says, once the job has read it.
RecordChipIdentity IapChipIdentity(const EngineFields& fields);

// Before a mission that reads the chip's identity: empties the fields it
// reads it into, so that a connect that does not come as far as the
// identity (GET ID answering with an unexpected count keeps the field)
// leaves no earlier chip's.
void ForgetChipIdentity(EngineFields& fields, std::string_view mission);

// The identity for the record of the mission: only when its connect came
// through and the chip told something of itself.
std::optional<RecordChipIdentity> ChipIdentityOfMission(const EngineFields& fields, const JobOutcome& outcome,
                                                        std::string_view mission);

// The serial number stamped into the chip's image.
struct RecordSerialNumber {
    std::string Value;  // as the settings show it: "0x00000105"
    std::uint32_t Address = 0;
    std::vector<std::uint8_t> Bytes;  // as written, in address order
    // Sent to a chip that failed or was stopped: never given out again.
    bool Void = false;
};

// One step of the job and how it went ("connect" "ok", "verify" "failed").
struct RecordStep {
    std::string Name;
    std::string Result;
};

struct TakenSerialNo;

// The number as the engine's image holds it where it was stamped.
RecordSerialNumber StampedSerialNumber(const EngineFields& fields, const TakenSerialNo& taken);

// The command's name in a record, the command line's for the same job
// ("write", "lpc-info"); the mission's own name for a job it has none for.
std::string RecordCommandName(std::string_view mission);

// The steps the job asked for as the outcome has them ("ok" or "failed"), in
// the job's order; a stop request that ended it as the step "stop".
std::vector<RecordStep> RecordStepsOf(const JobOutcome& outcome);

struct ProductionRecord {
    std::chrono::system_clock::time_point Time;
    std::string Port;
    std::string Command;
    std::vector<std::string> Options;  // as given; they never hold a password
    std::string ImagePath;
    std::string ImageSha256;  // 64 lowercase hexadecimal digits; empty when no image was used
    std::optional<RecordChipIdentity> Chip;
    std::optional<RecordSerialNumber> SerialNumber;
    std::vector<RecordStep> Steps;
    bool Done = false;     // every step asked for came out right
    std::string LastLine;  // the job's last line, kept when it failed
    std::int64_t DurationMs = 0;
    std::string Version;
};

// ISO 8601 local time with milliseconds and the zone's offset:
// "2026-12-16T13:05:09.042+08:00".
std::string IsoLocalTime(std::chrono::system_clock::time_point time);

// The record as one JSON object on one line, newline included.
std::string ProductionRecordLine(const ProductionRecord& record);

// The SHA-256 of a file as 64 lowercase hexadecimal digits; throws
// std::runtime_error naming the file when it cannot be read.
std::string FileSha256(const std::string& path);

// The record file cannot be written any more: it was moved or removed and
// its path cannot be opened again. The records that follow have nowhere to
// go, so the run ends.
class RecordFileLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record file kept as a journal that any number of processes (and threads)
// share: each record is appended whole under the file's lock (flock), so
// records never mix, and flushed to the disk before Append returns. A record
// that cannot be written whole (a full disk) is cut back to where the file
// ended; the next one starts on a line of its own whatever the file ends in.
// A file moved or removed (rotated) since the last record is not written
// again: the path is opened anew.
class ProductionRecordFile {
public:
    // Opens (creating with mode 0644 less the umask) the file at path;
    // throws std::runtime_error with the reason when it cannot be opened or
    // is not a regular file.
    explicit ProductionRecordFile(const std::string& path);
    ~ProductionRecordFile();
    ProductionRecordFile(const ProductionRecordFile&) = delete;
    ProductionRecordFile& operator=(const ProductionRecordFile&) = delete;

    // Appends the record; the reason when it was not kept (then nothing of
    // it stays in the file). Throws RecordFileLost.
    std::optional<std::string> Append(const ProductionRecord& record);

    const std::string& Path() const { return path_; }

private:
    // Rotations that may come between the open and the lock before the
    // record goes to the file that the lock holds.
    static constexpr int MaxReopenAttempts = 8;

    bool PathNamesOpenFile() const;
    void OpenAgainIfMoved();

    std::string path_;
    std::mutex mutex_;  // the ports of one run share the file
    int fd_ = -1;
};

}  // namespace brimvo
