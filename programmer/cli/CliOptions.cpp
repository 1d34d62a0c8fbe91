/*
 * Reads brimvo-cli's arguments into a CliOptions record, refusing a malformed command line with
 * UsageError (or BadInput for an unreadable password file) before anything is opened.
 * ParseCommandLine builds an argv with a program name in front and pulls one option at a time
 * through GetoptLong, which captures getopt_long's own complaint text. TakeOption stores and
 * bounds each option's value, while the non-option words are kept aside. Those words then choose a
 * command from Commands, and CheckOptionsFitCommand refuses options that the command does not use.
 * getopt_long's globals (optind, optarg, opterr) and stderr are process-wide state that each parse
 * resets and changes.
 */
#include "CliOptions.h"

#include "ImageReaders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <getopt.h>
#include <stdexcept>
#include <utility>

namespace brimvo::cli {

namespace {

// Upper bound for -b/--baud; the lower bound is 1, so 0 is refused.
constexpr std::uint32_t MaxBaud = 4000000;
constexpr std::uint32_t MaxCrystalKHz = 99999;  // the page's five-digit edit
// --wiring accepts 0 to WiringItemCount - 1, that is 0-12.
constexpr int WiringItemCount = 13;
// --connect-timeout accepts 1 to 3600 seconds.
constexpr std::uint64_t MaxConnectTimeoutSeconds = 3600;

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// Bounds an option's number on both sides with one message. For NumberOf("--baud", "0", 1,
// 4000000), ParseNumber gives 0, which is below min, so the result is "--baud takes a number from
// 1 to 4000000, not '0'". Text that is not a number or is above max gets the same message.
std::uint64_t NumberOf(std::string_view option, std::string_view text, std::uint64_t min, std::uint64_t max)
{
    const auto value = ParseNumber(text, max);
    if (!value || *value < min)
        throw UsageError(std::string(option) + " takes a number from " + std::to_string(min) + " to "
                         + std::to_string(max) + ", not " + Quoted(text));
    return *value;
}

// Linear search of Commands by exact name; nullptr for an unknown name, which ParseCommandLine
// turns into "unknown command".
const CommandInfo* FindCommand(std::string_view name)
{
    for (const CommandInfo& command : Commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

// Raw binary is decided by the file's extension alone, not by its content.
bool IsRawBinary(const std::string& file)
{
    return LowerCaseExtension(file) == ".bin";
}

// The first line of the file: a password given on the command line itself
// would be seen by every user in the process list.
std::string PasswordFrom(const std::string& path)
{
    std::ifstream in(path);
    // errno here is the one left by the failed open, so the message names that cause.
    if (!in)
        throw BadInput("--iap-password-file: " + path + ": " + std::strerror(errno));
    std::string password;
    // An empty file has no line and is refused, but an empty first line succeeds and yields an
    // empty password.
    if (!std::getline(in, password))
        throw BadInput("--iap-password-file: cannot read a line from " + Quoted(path));
    // Drops the carriage return that a CRLF file leaves at the line's end.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

// Options that only some commands use.
void CheckOptionsFitCommand(const CliOptions& o)
{
    // Requires o.command to be set; ParseCommandLine calls this only after FindCommand has found
    // the command.
    const CommandInfo& c = *o.command;
    const auto refuse = [&](bool given, const char* option) {
        if (given)
            throw UsageError(std::string(option) + " does not apply to " + std::string(c.name));
    };
    const bool write = c.name == "write";
    const bool read = c.name == "read";
    // True for write, burn-iap and iap-write: commands that take a file, are not read, and are not
    // LPC.
    const bool stm32Image = c.takesFile && !read && c.family != Family::Lpc;
    refuse(o.verify && !write, "--verify");
    refuse(o.go && !write, "--go");
    refuse(o.ramLoader && !write, "--ram-loader");
    refuse(o.optionBytes && !write && c.name != "burn-iap", "--option-bytes");
    refuse(o.continuous && !write, "--continuous");
    refuse(o.serial && !write && c.name != "lpc-write", "--serial");
    // --address is accepted by read (the range start) and by the three image-writing commands
    // (where a .bin goes).
    refuse(o.address.has_value() && !read && !stm32Image, "--address");
    refuse(o.length.has_value() && !read, "--length");
    // --connect-timeout is refused for every LPC command and for iap-write.
    refuse(o.connectTimeoutSeconds.has_value() && c.family == Family::Lpc, "--connect-timeout");
    refuse(o.connectTimeoutSeconds.has_value() && c.name == "iap-write", "--connect-timeout");
    // A raw binary holds no address: the STM32 has nothing at 0, where the
    // window would place it.
    if (stm32Image && IsRawBinary(o.file) && !o.address)
        throw UsageError(o.file + " is a raw binary: --address gives where it goes (such as 0x08000000)");
    // The converse of the check above: an image format with its own addresses must not be moved.
    if (stm32Image && o.address && !IsRawBinary(o.file))
        throw UsageError("--address places a raw binary (.bin); " + o.file + " holds its own addresses");
    refuse(o.iapPassword.has_value() && c.family != Family::Iap, "--iap-password-file");
    const bool lpc = c.family == Family::Lpc;
    refuse(o.crystalKHz.has_value() && !lpc, "--crystal");
    refuse(o.lpcEraseAll.has_value() && !lpc, "--erase-all/--erase-as-needed");
    refuse(o.codeProtect.has_value() && !lpc, "--code-protect");
    refuse(o.ispenWatchdog.has_value() && !lpc, "--ispen-watchdog");
    // These pairs are refused even when each option fits the command alone.
    if (o.continuous && o.go)
        throw UsageError("--continuous and --go exclude each other: each chip waits to be taken away");
    if (o.optionBytes && o.go)
        throw UsageError("--option-bytes and --go exclude each other: writing the option bytes restarts the chip");
}

}  // namespace

// Examples: "/dev/ttyUSB0" gives "ttyUSB0", "/dev/pts/5" gives "pts/5", "/tmp/vport" gives
// "../tmp/vport" (reached from /dev), and "ttyUSB0" is unchanged. "/dev/" alone becomes empty and
// is refused.
std::string EnginePortName(std::string_view text)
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

// Only plain digits are accepted: a sign, a space or a suffix gives nothing. "010" is decimal 10,
// and "0x" alone stays base 10 and then fails on the 'x'.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // With at most 16 digits, value fits in 64 bits in both bases, so the max check below never
    // sees a wrapped number.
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
        // Stops at the first digit that takes value past max, so a long number is refused early.
        if (value > max)
            return std::nullopt;
    }
    return value;
}

namespace {

// Options without a short form, as getopt_long's values.
enum LongOnly : int {
    // Starting at 256 keeps these codes apart from every character code a short option returns.
    OptVersion = 256,
    OptContinuous,
    OptVerify,
    OptGo,
    OptRamLoader,
    OptOptionBytes,
    OptSerial,
    OptEraseAll,
    OptEraseAsNeeded,
    OptIspenWatchdog,
    OptNoIspenWatchdog,
    OptWiring,
    OptSettings,
    OptLang,
    OptAddress,
    OptLength,
    OptIapPasswordFile,
    OptCrystal,
    OptCodeProtect,
    OptConnectTimeout,
    OptPortsFrom,
    OptRecord,
    OptJson,
};

// With a null flag, getopt_long returns the val field. The all-zero entry ends the table, and
// OptionName indexes it with getopt_long's longIndex.
const option LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OptVersion},
    {"quiet", no_argument, nullptr, 'q'},
    {"continuous", no_argument, nullptr, OptContinuous},
    {"verify", no_argument, nullptr, OptVerify},
    {"go", no_argument, nullptr, OptGo},
    {"ram-loader", no_argument, nullptr, OptRamLoader},
    {"option-bytes", no_argument, nullptr, OptOptionBytes},
    {"serial", no_argument, nullptr, OptSerial},
    {"erase-all", no_argument, nullptr, OptEraseAll},
    {"erase-as-needed", no_argument, nullptr, OptEraseAsNeeded},
    {"ispen-watchdog", no_argument, nullptr, OptIspenWatchdog},
    {"no-ispen-watchdog", no_argument, nullptr, OptNoIspenWatchdog},
    {"port", required_argument, nullptr, 'p'},
    {"baud", required_argument, nullptr, 'b'},
    {"wiring", required_argument, nullptr, OptWiring},
    {"settings", required_argument, nullptr, OptSettings},
    {"lang", required_argument, nullptr, OptLang},
    {"address", required_argument, nullptr, OptAddress},
    {"length", required_argument, nullptr, OptLength},
    {"iap-password-file", required_argument, nullptr, OptIapPasswordFile},
    {"crystal", required_argument, nullptr, OptCrystal},
    {"code-protect", required_argument, nullptr, OptCodeProtect},
    {"connect-timeout", required_argument, nullptr, OptConnectTimeout},
    {"ports-from", required_argument, nullptr, OptPortsFrom},
    {"record", required_argument, nullptr, OptRecord},
    {"json", no_argument, nullptr, OptJson},
    {nullptr, 0, nullptr, 0},
};

// The option as the user wrote it, for messages.
std::string OptionName(int code, int longIndex)
{
    // longIndex is set only when a long option matched; the caller resets it to -1 before each
    // call. An abbreviation is shown in full: "--ver" prints as "--version".
    if (longIndex >= 0)
        return std::string("--") + LongOptions[longIndex].name;
    return std::string("-") + static_cast<char>(code);
}

// Scalars keep the last value given, -p adds to the list, and each number is bounded before its
// cast, so the cast keeps the full value.
void TakeOption(CliOptions& o, int code, const std::string& name, const std::string& v)
{
    switch (code) {
    case 'h': o.help = true; break;
    case OptVersion: o.version = true; break;
    case 'q': o.quiet = true; break;
    case OptContinuous: o.continuous = true; break;
    case OptVerify: o.verify = true; break;
    case OptGo: o.go = true; break;
    case OptRamLoader: o.ramLoader = true; break;
    case OptOptionBytes: o.optionBytes = true; break;
    case OptSerial: o.serial = true; break;
    // --erase-all and --erase-as-needed share one field: whichever comes last wins.
    case OptEraseAll: o.lpcEraseAll = 1; break;
    case OptEraseAsNeeded: o.lpcEraseAll = 0; break;
    case OptIspenWatchdog: o.ispenWatchdog = true; break;
    case OptNoIspenWatchdog: o.ispenWatchdog = false; break;
    case 'p':
        if (v.empty())
            throw UsageError("--port takes a port name such as ttyUSB0 or /dev/ttyUSB0");
        o.ports.push_back(v);
        break;
    case OptPortsFrom:
        if (v.empty())
            throw UsageError("--ports-from takes a file name");
        o.portsFile = v;
        break;
    case OptRecord:
        if (v.empty())
            throw UsageError("--record takes a file name");
        o.recordPath = v;
        break;
    case OptJson: o.json = true; break;
    // name is the option as written (-b or --baud), so the range message quotes the user's own
    // form.
    case 'b': o.baud = static_cast<std::int32_t>(NumberOf(name, v, 1, MaxBaud)); break;
    case OptWiring:
        if (v == "list")
            o.wiringList = true;
        else
            o.wiring = static_cast<int>(NumberOf(name, v, 0, WiringItemCount - 1));
        break;
    case OptSettings:
        if (v.empty())
            throw UsageError("--settings takes a file name");
        o.settingsPath = v;
        break;
    case OptLang:
        if (v != "en" && v != "zh")
            throw UsageError("--lang takes en or zh, not " + Quoted(v));
        // Stores 0 for zh and 1 for en, the index that CliOptions::language documents.
        o.language = v == "zh" ? 0 : 1;
        break;
    case OptAddress: o.address = static_cast<std::uint32_t>(NumberOf(name, v, 0, UINT32_MAX)); break;
    case OptLength: o.length = static_cast<std::uint32_t>(NumberOf(name, v, 1, UINT32_MAX)); break;
    // The password file is read during parsing, so a missing file fails the parse as BadInput.
    case OptIapPasswordFile: o.iapPassword = PasswordFrom(v); break;
    case OptCrystal: o.crystalKHz = static_cast<std::int32_t>(NumberOf(name, v, 1, MaxCrystalKHz)); break;
    case OptCodeProtect: {
        const auto* end = std::end(CodeProtectChoices);
        const auto* found = std::find(std::begin(CodeProtectChoices), end, v);
        if (found == end)
            throw UsageError("--code-protect takes keep, 0x48482899, 0x75176442 or 0x00000000, not " + Quoted(v));
        // The choice's position is stored: "0x75176442" gives 2.
        o.codeProtect = static_cast<int>(found - std::begin(CodeProtectChoices));
        break;
    }
    case OptConnectTimeout:
        o.connectTimeoutSeconds = static_cast<std::uint32_t>(NumberOf(name, v, 1, MaxConnectTimeoutSeconds));
        break;
    // Reached only by a code in LongOptions or the short-option string that has no case above.
    default: throw std::logic_error("option without a handler");
    }
}

// getopt_long's next option; what it says of an option it refuses (code
// '?') goes into refusal, without the program's name and the line end.
int GetoptLong(int argc, char** argv, int& longIndex, std::string& refusal)
{
    // getopt_long prints its refusals to stderr; stderr is pointed at a memory stream for the call
    // so the text can go into a UsageError instead.
    char* said = nullptr;
    std::size_t size = 0;
    FILE* const words = open_memstream(&said, &size);
    if (words == nullptr)
        throw std::runtime_error("out of memory");
    FILE* const standardError = stderr;
    stderr = words;
    // Makes getopt_long print its message, which is then captured rather than shown.
    opterr = 1;
    // The leading '-' returns each non-option word in place as code 1 with optarg, instead of
    // reordering argv. h and q take no value; p and b take one.
    const int code = getopt_long(argc, argv, "-hqp:b:", LongOptions, &longIndex);
    // stderr is restored before fclose, so no later output goes to the closed stream.
    stderr = standardError;
    // fclose finalizes said and size, so both are read only after it.
    std::fclose(words);
    refusal.assign(said, size);
    std::free(said);
    // getopt_long's messages begin with argv[0] and ": "; stripping it leaves the message itself
    // for UsageError.
    const std::string prefix = std::string(argv[0]) + ": ";
    if (refusal.rfind(prefix, 0) == 0)
        refusal.erase(0, prefix.size());
    while (!refusal.empty() && refusal.back() == '\n')
        refusal.pop_back();
    return code;
}

}  // namespace

// As GNU tools read theirs (getopt_long): options before and after the
// command, -b115200, -qp PORT, --port=PORT, unambiguous abbreviations of
// long options, and "--" before a FILE that begins with a dash.
CliOptions ParseCommandLine(const std::vector<std::string>& args)
{
    CliOptions o;
    std::vector<std::string> words;
    std::vector<int> wordIndexes;  // in argv
    std::vector<std::pair<int, std::string>> options;  // code and name as written
    // argv[0] is a program name because getopt_long starts at index 1 and uses argv[0] in its
    // messages.
    std::vector<std::string> storage = {"brimvo-cli"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into storage, which must not grow or be reassigned while argv is in use.
    for (std::string& arg : storage)
        argv.push_back(arg.data());
    // getopt_long expects argv[argc] to be null.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // Permuting, whatever POSIXLY_CORRECT says. An option getopt_long
    // refuses is told in its own words, as every GNU tool tells it.
    optind = 0;
    for (;;) {
        int longIndex = -1;
        std::string refusal;
        const int code = GetoptLong(argc, argv.data(), longIndex, refusal);
        if (code == -1)
            break;
        // A non-option word. optind already points past it, so optind - 1 is its index in argv.
        if (code == 1) {
            words.push_back(optarg);
            wordIndexes.push_back(optind - 1);
            continue;
        }
        if (code == '?')
            throw UsageError(refusal);
        // Every option is kept with its written name so that the ports command can refuse those it
        // does not take.
        options.emplace_back(code, OptionName(code, longIndex));
        // A no-argument option leaves optarg null, which becomes an empty string.
        TakeOption(o, code, options.back().second, optarg != nullptr ? std::string(optarg) : std::string());
    }
    // After "--", getopt_long stops and optind points past it; everything left is a word, even
    // text that begins with a dash.
    for (int i = optind; i < argc; ++i) {
        words.push_back(argv[i]);
        wordIndexes.push_back(i);
    }
    // getopt_long has put the options first; what is left are the words.
    for (int i = 1; i < argc; ++i)
        if (std::find(wordIndexes.begin(), wordIndexes.end(), i) == wordIndexes.end())
            o.optionArgs.push_back(argv[i]);

    // Help, version and a bare --wiring list need no command and skip every check below; --wiring
    // list with a command goes on to a full parse.
    if (o.help || o.version || (o.wiringList && words.empty()))
        return o;
    if (words.empty())
        throw UsageError("no command given");
    // ports takes no FILE, and of all options only --json, --lang and --settings.
    if (words[0] == "ports") {
        if (words.size() > 1)
            throw UsageError("unexpected argument " + Quoted(words[1]));
        for (const auto& [code, name] : options)
            if (code != OptJson && code != OptLang && code != OptSettings)
                throw UsageError(name + " does not apply to ports (it takes --json, --settings and --lang)");
        o.listPorts = true;
        return o;
    }
    if (o.json)
        throw UsageError("--json does not apply to " + Quoted(words[0]) + " (only to ports)");
    o.command = FindCommand(words[0]);
    if (o.command == nullptr)
        throw UsageError("unknown command " + Quoted(words[0]));
    // Word count rule: the command plus one FILE when takesFile. "write" alone fails as needing a
    // FILE, and "info x" fails on 'x'.
    const std::size_t wanted = o.command->takesFile ? 2 : 1;
    if (words.size() < wanted)
        throw UsageError(std::string(o.command->name) + " needs a FILE");
    if (words.size() > wanted)
        throw UsageError("unexpected argument " + Quoted(words[wanted]));
    if (o.command->takesFile)
        o.file = words[1];
    // An empty argument ("") is a word too, but it is not a FILE.
    if (o.command->takesFile && o.file.empty())
        throw UsageError(std::string(o.command->name) + " needs a FILE");
    // Runs last because it needs both o.command and o.file.
    CheckOptionsFitCommand(o);
    return o;
}

std::string UsageLine()
{
    return "usage: brimvo-cli [OPTIONS] COMMAND [FILE] [OPTIONS]";
}

// Fixed text: a command or option added to Commands or LongOptions appears here only when it is
// written in by hand.
std::string HelpText()
{
    return UsageLine() + R"(
Programs STM32 parts through their boot loader (or the programmer's own RAM
and IAP loaders) and NXP LPC2000 parts through their ISP, over a serial port.

STM32 boot loader commands:
  info                 connect and print the chip's identity
  erase                erase the whole flash (then write the kept option bytes)
  write FILE           write the image into flash (or SRAM)
      --verify         read every block back and compare it (flash only)
      --go             start the program afterwards
      --ram-loader     write through the programmer's RAM loader, at its speed
      --option-bytes   write the option bytes kept in the settings afterwards
      --serial         stamp the next serial number (serial-number settings
                       of the settings file, which must hold them); taken
                       once the chip answers, before it is erased; a number
                       sent to a chip that then fails is void, never reused
      --continuous     after each chip wait for the next one (RAM loader);
                       a failed chip waits to be taken away, known by its
                       unique ID, and is never started again; until Ctrl+C,
                       then print the chips done and failed
      --address A      where a raw binary (.bin) goes, such as 0x08000000
                       (needed for .bin: it holds no address)
  read FILE            read the whole flash into a binary FILE
      --address A --length N   only N bytes from address A
  go                   start the program at 0x08000000
IAP loader commands:
  burn-iap FILE        write the IAP loader and the application of FILE
      --option-bytes   then write read protection on, as the window does
                       with its option-byte setting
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
The machine's ports:
  ports                list the serial ports as the window does, with their
                       USB vendor and product, the adapter's serial number,
                       /dev/serial/by-id names, in use or free, and whether
                       this user may open them
      --json           the same as JSON

Options:
  -p, --port NAME      serial port: ttyUSB0, /dev/ttyUSB0, /dev/pts/5 (default:
                       the port the settings name; none named: refused).
                       Given more than once, as a list (ttyUSB0,ttyUSB1) or
                       as a quoted pattern ('ttyUSB*'), the job runs on every
                       port at once: each chip its own serial number, lines
                       prefixed with their port, a summary per port
  --ports-from FILE    more ports, one a line ('#' starts a comment)
  --record FILE        append one JSON line per chip to FILE: time, port,
                       command, image and its SHA-256, the chip's identity,
                       the serial number, each step, the duration; whole
                       lines under the file's lock (a record that does not
                       fit is taken back and its chip failed), made again at
                       FILE when it is moved or removed
  -b, --baud N         bit rate (the STM32 boot loader at most 230400, the RAM
                       loader's job beyond it; LPC: the ISP speed)
  --wiring N           reset wiring of DTR and RTS, 0-12; --wiring list
  --connect-timeout S  give up the boot loader's connect after S seconds
                       (default: the window's 400 attempts, about 36 s)
  --settings FILE      settings file (default: the window's own)
  --lang en|zh         language of the result lines (default: the locale's)
  -q, --quiet          no progress bar
  -h, --help           this help
  --version            the program's version
Options stand before or after the command, as GNU tools read them (-b115200,
-qp PORT, --port=PORT); "--" ends them. Numbers are decimal or 0x
hexadecimal; addresses are absolute. Port, baud, wiring, option bytes,
serial numbers and the LPC choices default to the window's settings.

Exit status: 0 done, everything asked for included; 1 the job failed (the
last line says why; the chip may have been changed, except where a check
against the chip itself refused it before any erase), or standard output
could not be written; 2 usage error or bad input (a file, the settings or
the serial number's lock), nothing sent; 3 the port cannot be opened; 130
stopped by Ctrl+C (SIGINT), 143 by SIGTERM, 129 by SIGHUP: stopped at the
next step, nothing
more written.
On several ports: 0 when every port did every chip asked for; 1 otherwise;
3 when no port could be opened; 128 + the signal when a signal stopped a
chip in the middle, or the ports before any opened. A port that fails does
not stop the others.
)";
}

}  // namespace brimvo::cli
