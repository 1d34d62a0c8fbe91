#pragma once

// The command line of brimvo-cli: its commands and options, read into a
// plain record. A malformed command line is a UsageError, found before
// anything is opened or sent.

#include "JobPreparation.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brimvo::cli {

// Input that cannot be used, found before anything is sent: a file, the
// settings, a serial number that cannot be taken. Exit status 2, told with
// its cause but without the usage text.
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A malformed command line: told with the usage text.
class UsageError : public BadInput {
public:
    using BadInput::BadInput;
};

enum class Family { None, Stm32, Iap, Lpc };

// One command: its name, its family, whether it takes a file, and the job
// it runs (the window's command of the same kind).
struct CommandInfo {
    std::string_view name;
    Family family;
    bool takesFile;
    const JobCommand& job;
};

inline constexpr CommandInfo Commands[] = {
    {"info", Family::Stm32, false, jobs::ReadStm32Info},
    {"erase", Family::Stm32, false, jobs::Stm32Erase},
    {"write", Family::Stm32, true, jobs::Stm32Program},
    {"read", Family::Stm32, true, jobs::ReadStm32Flash},
    {"go", Family::Stm32, false, jobs::Stm32Go},
    {"burn-iap", Family::Iap, true, jobs::BurnIap},
    {"iap-write", Family::Iap, true, jobs::DownloadThroughIap},
    {"lpc-info", Family::Lpc, false, jobs::LpcReadInfo},
    {"lpc-erase", Family::Lpc, false, jobs::LpcErase},
    {"lpc-write", Family::Lpc, true, jobs::LpcDownload},
    {"lpc-ramtest", Family::Lpc, false, jobs::LpcTestRamIsp},
};

// The LPC page's code-protection word choices, in its order (rgLpc1FC).
inline constexpr std::string_view CodeProtectChoices[] = {"keep", "0x48482899", "0x75176442", "0x00000000"};

struct CliOptions {
    const CommandInfo* command = nullptr;
    std::string file;
    bool help = false;
    bool version = false;
    bool wiringList = false;
    // "ports": the machine's ports listed, as JSON with --json.
    bool listPorts = false;
    bool json = false;

    // -p values as given, in order: names, paths, comma-separated lists and
    // patterns (PortNames.h); --ports-from's file holds more of them.
    std::vector<std::string> ports;
    std::optional<std::string> portsFile;
    // --record: one JSON line per chip appended to this file.
    std::optional<std::string> recordPath;
    // The arguments without the command and its FILE, for the record.
    std::vector<std::string> optionArgs;
    std::optional<std::int32_t> baud;
    std::optional<int> wiring;
    std::optional<std::string> settingsPath;
    std::optional<int> language;  // 0 Chinese, 1 English
    bool quiet = false;
    bool continuous = false;
    std::optional<std::uint32_t> connectTimeoutSeconds;

    // write
    bool verify = false;
    bool go = false;
    bool ramLoader = false;
    bool optionBytes = false;
    bool serial = false;
    // read: the range; write, burn-iap, iap-write: where a raw binary goes
    std::optional<std::uint32_t> address;
    std::optional<std::uint32_t> length;
    // IAP
    std::optional<std::string> iapPassword;
    // LPC
    std::optional<std::int32_t> crystalKHz;
    std::optional<int> lpcEraseAll;   // rgLpcEraseAllBlock: 0 as needed, 1 all
    std::optional<int> codeProtect;   // rgLpc1FC
    std::optional<bool> ispenWatchdog;  // cbISPEN_WDT
};

// Reads the arguments (without the program's name). Throws UsageError.
CliOptions ParseCommandLine(const std::vector<std::string>& args);

// The port's name as the engine opens it under /dev: /dev/ttyUSB0 becomes
// ttyUSB0, a path elsewhere is reached from /dev. Throws UsageError for an
// empty name.
std::string EnginePortName(std::string_view text);

// A number in decimal or with 0x in hexadecimal, up to max; nothing for
// anything else.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max);

// The usage line, and the whole help.
std::string UsageLine();
std::string HelpText();

}  // namespace brimvo::cli
