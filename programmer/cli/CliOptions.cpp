#include "CliOptions.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>

namespace brimvo::cli {

namespace {

constexpr std::uint32_t MaxBaud = 4000000;
constexpr std::uint32_t MaxCrystalKHz = 99999;  // the page's five-digit edit
constexpr int WiringItemCount = 13;

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

std::uint64_t NumberOf(std::string_view option, std::string_view text, std::uint64_t min, std::uint64_t max)
{
    const auto value = ParseNumber(text, max);
    if (!value || *value < min)
        throw UsageError(std::string(option) + " takes a number from " + std::to_string(min) + " to "
                         + std::to_string(max) + ", not " + Quoted(text));
    return *value;
}

const CommandInfo* FindCommand(std::string_view name)
{
    for (const CommandInfo& command : Commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

// The engine opens its port under /dev: a name there loses the folder, a
// path elsewhere is reached from it.
std::string PortName(std::string_view text)
{
    std::string name(text);
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    else if (name.rfind('/', 0) == 0)
        name.insert(0, "..");
    if (name.empty())
        throw UsageError("--port takes a port name such as ttyUSB0 or /dev/ttyUSB0");
    return name;
}

// The first line of the file: a password given on the command line itself
// would be seen by every user in the process list.
std::string PasswordFrom(const std::string& path)
{
    std::ifstream in(path);
    std::string password;
    if (!in || !std::getline(in, password))
        throw UsageError("--iap-password-file: cannot read a line from " + Quoted(path));
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

// Options that only some commands use.
void CheckOptionsFitCommand(const CliOptions& o)
{
    const CommandInfo& c = *o.command;
    const auto refuse = [&](bool given, const char* option) {
        if (given)
            throw UsageError(std::string(option) + " does not apply to " + std::string(c.name));
    };
    const bool write = c.name == "write";
    refuse(o.verify && !write, "--verify");
    refuse(o.go && !write, "--go");
    refuse(o.ramLoader && !write, "--ram-loader");
    refuse(o.optionBytes && !write, "--option-bytes");
    refuse(o.continuous && !write, "--continuous");
    refuse(o.serial && !write && c.name != "lpc-write", "--serial");
    refuse((o.address || o.length) && c.name != "read", "--address/--length");
    refuse(o.iapPassword.has_value() && c.family != Family::Iap, "--iap-password-file");
    const bool lpc = c.family == Family::Lpc;
    refuse(o.crystalKHz.has_value() && !lpc, "--crystal");
    refuse(o.lpcEraseAll.has_value() && !lpc, "--erase-all/--erase-as-needed");
    refuse(o.codeProtect.has_value() && !lpc, "--code-protect");
    refuse(o.ispenWatchdog.has_value() && !lpc, "--ispen-watchdog");
    if (o.continuous && o.go)
        throw UsageError("--continuous and --go exclude each other: each chip waits to be taken away");
    if (o.optionBytes && o.go)
        throw UsageError("--option-bytes and --go exclude each other: writing the option bytes restarts the chip");
}

}  // namespace

std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        int digit = 0;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > max)
            return std::nullopt;
    }
    return value;
}

CliOptions ParseCommandLine(const std::vector<std::string>& args)
{
    CliOptions o;
    std::vector<std::string> words;
    const std::map<std::string_view, std::function<void()>> flags = {
        {"-h", [&] { o.help = true; }},
        {"--help", [&] { o.help = true; }},
        {"--version", [&] { o.version = true; }},
        {"-q", [&] { o.quiet = true; }},
        {"--quiet", [&] { o.quiet = true; }},
        {"--continuous", [&] { o.continuous = true; }},
        {"--verify", [&] { o.verify = true; }},
        {"--go", [&] { o.go = true; }},
        {"--ram-loader", [&] { o.ramLoader = true; }},
        {"--option-bytes", [&] { o.optionBytes = true; }},
        {"--serial", [&] { o.serial = true; }},
        {"--erase-all", [&] { o.lpcEraseAll = 1; }},
        {"--erase-as-needed", [&] { o.lpcEraseAll = 0; }},
        {"--ispen-watchdog", [&] { o.ispenWatchdog = true; }},
        {"--no-ispen-watchdog", [&] { o.ispenWatchdog = false; }},
    };
    const std::map<std::string_view, std::function<void(std::string_view, const std::string&)>> valued = {
        {"-p", [&](auto, const std::string& v) { o.port = PortName(v); }},
        {"--port", [&](auto, const std::string& v) { o.port = PortName(v); }},
        {"-b", [&](auto n, const std::string& v) { o.baud = static_cast<std::int32_t>(NumberOf(n, v, 1, MaxBaud)); }},
        {"--baud", [&](auto n, const std::string& v) { o.baud = static_cast<std::int32_t>(NumberOf(n, v, 1, MaxBaud)); }},
        {"--wiring",
         [&](auto n, const std::string& v) {
             if (v == "list")
                 o.wiringList = true;
             else
                 o.wiring = static_cast<int>(NumberOf(n, v, 0, WiringItemCount - 1));
         }},
        {"--settings",
         [&](auto, const std::string& v) {
             if (v.empty())
                 throw UsageError("--settings takes a file name");
             o.settingsPath = v;
         }},
        {"--lang",
         [&](auto, const std::string& v) {
             if (v != "en" && v != "zh")
                 throw UsageError("--lang takes en or zh, not " + Quoted(v));
             o.language = v == "zh" ? 0 : 1;
         }},
        {"--address", [&](auto n, const std::string& v) { o.address = static_cast<std::uint32_t>(NumberOf(n, v, 0, UINT32_MAX)); }},
        {"--length", [&](auto n, const std::string& v) { o.length = static_cast<std::uint32_t>(NumberOf(n, v, 1, UINT32_MAX)); }},
        {"--iap-password-file", [&](auto, const std::string& v) { o.iapPassword = PasswordFrom(v); }},
        {"--crystal", [&](auto n, const std::string& v) { o.crystalKHz = static_cast<std::int32_t>(NumberOf(n, v, 1, MaxCrystalKHz)); }},
        {"--code-protect",
         [&](auto, const std::string& v) {
             const auto* end = std::end(CodeProtectChoices);
             const auto* found = std::find(std::begin(CodeProtectChoices), end, v);
             if (found == end)
                 throw UsageError("--code-protect takes keep, 0x48482899, 0x75176442 or 0x00000000, not " + Quoted(v));
             o.codeProtect = static_cast<int>(found - std::begin(CodeProtectChoices));
         }},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        if (const auto flag = flags.find(arg); flag != flags.end()) {
            if (inlineValue)
                throw UsageError(arg + " takes no value");
            flag->second();
        } else if (const auto option = valued.find(arg); option != valued.end()) {
            if (!inlineValue && i + 1 >= args.size())
                throw UsageError(arg + " needs a value");
            option->second(arg, inlineValue ? *inlineValue : args[++i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + Quoted(arg));
        } else {
            words.push_back(arg);
        }
    }

    if (o.help || o.version || (o.wiringList && words.empty()))
        return o;
    if (words.empty())
        throw UsageError("no command given");
    o.command = FindCommand(words[0]);
    if (o.command == nullptr)
        throw UsageError("unknown command " + Quoted(words[0]));
    const std::size_t wanted = o.command->takesFile ? 2 : 1;
    if (words.size() < wanted)
        throw UsageError(std::string(o.command->name) + " needs a FILE");
    if (words.size() > wanted)
        throw UsageError("unexpected argument " + Quoted(words[wanted]));
    if (o.command->takesFile)
        o.file = words[1];
    if (o.command->takesFile && o.file.empty())
        throw UsageError(std::string(o.command->name) + " needs a FILE");
    CheckOptionsFitCommand(o);
    return o;
}

std::string UsageLine()
{
    return "usage: brimvo-cli [OPTIONS] COMMAND [FILE] [OPTIONS]";
}

std::string HelpText()
{
    return UsageLine() + R"(
Programs STM32 parts through their boot loader (or the programmer's own RAM
and IAP loaders) and NXP LPC2000 parts through their ISP, over a serial port.

STM32 boot loader commands:
  info                 connect and print the chip's identity
  erase                erase the whole flash (then write the kept option bytes)
  write FILE           write the image into flash (or SRAM)
      --verify         read every block back and compare it
      --go             start the program at 0x08000000 afterwards
      --ram-loader     write through the programmer's RAM loader, at its speed
      --option-bytes   write the option bytes kept in the settings afterwards
      --serial         stamp the next serial number (serial-number settings);
                       counted on only after a successful write
      --continuous     after each chip wait for the next one (RAM loader),
                       until Ctrl+C; then print the chips done and failed
  read FILE            read the whole flash into a binary FILE
      --address A --length N   only N bytes from address A
  go                   start the program at 0x08000000
IAP loader commands:
  burn-iap FILE        write the IAP loader and the application of FILE
  iap-write FILE       write the application of FILE through the IAP loader
      --iap-password-file FILE the loader's write-enable password, the
                               first line of FILE
LPC2000 ISP commands:
  lpc-info, lpc-erase, lpc-write FILE, lpc-ramtest
      --crystal KHZ            the crystal in kHz (default from the settings)
      --erase-all | --erase-as-needed     erase before programming
      --code-protect keep|0x48482899|0x75176442|0x00000000
      --ispen-watchdog | --no-ispen-watchdog  toggle ISPEN to clear an
                               external watchdog
      --serial                 stamp the next serial number (lpc-write)

Options:
  -p, --port NAME      serial port: ttyUSB0, /dev/ttyUSB0, /dev/pts/5
  -b, --baud N         bit rate (the STM32 boot loader at most 230400, the RAM
                       loader's job beyond it; LPC: the ISP speed)
  --wiring N           reset wiring of DTR and RTS, 0-12; --wiring list
  --settings FILE      settings file (default: the window's own)
  --lang en|zh         language of the result lines (default: the locale's)
  -q, --quiet          no progress bar
  -h, --help           this help
  --version            the program's version
Numbers are decimal or 0x hexadecimal; addresses are absolute.
Port, baud, wiring, option bytes, serial numbers and the LPC choices default
to the window's settings.

Exit status: 0 done, everything asked for included; 1 the job failed (the
last line says why); 2 usage error or bad input, nothing sent; 3 the port
cannot be opened; 130 stopped by Ctrl+C.
)";
}

}  // namespace brimvo::cli
