// The command line's reading of its arguments, the progress bar's text, and
// the job preparation the window shares.

#include "CliHost.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "EngineFields.h"
#include "JobPreparation.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <memory>

namespace brimvo::cli {
namespace {

using RefusedCase = std::pair<std::vector<std::string>, std::string>;

// Each command line is refused with a usage error that says why.
template <std::size_t N>
void ExpectRefused(const RefusedCase (&refused)[N])
{
    // Each case pairs a command line with a piece of the error text it must give. A parse that
    // returns instead of throwing UsageError fails only that case, and the loop goes on to the
    // next.
    for (const auto& [args, said] : refused) {
        try {
            ParseCommandLine(args);
            ADD_FAILURE() << ::testing::PrintToString(args) << " was taken";
        } catch (const UsageError& error) {
            // Only containment is checked, so the fragment can be any part of a longer message;
            // the full message is printed when it is missing.
            EXPECT_NE(std::string(error.what()).find(said), std::string::npos) << error.what();
        }
    }
}

TEST(CliOptions, OptionsStandBeforeAndAfterTheCommand)
{
    // Options come on both sides of the command word and its file, and "--baud=0x1C200" checks
    // that a hex value is read: 0x1C200 is 115200.
    const CliOptions o = ParseCommandLine({"-p", "/dev/ttyUSB1", "write", "a.hex", "--baud=0x1C200", "--verify",
                                           "--go", "--wiring", "3", "-q", "--lang", "zh"});
    EXPECT_EQ(o.command->name, "write");
    // Compares addresses, so the command must refer to the job object itself rather than to an
    // equal copy.
    EXPECT_EQ(&o.command->job, &jobs::Stm32Program);
    EXPECT_EQ(o.file, "a.hex");
    EXPECT_EQ(o.ports, std::vector<std::string>{"/dev/ttyUSB1"});
    EXPECT_EQ(o.baud, 115200);
    EXPECT_EQ(o.wiring, 3);
    // "--lang zh" is stored as language 0.
    EXPECT_EQ(o.language, 0);
    EXPECT_TRUE(o.verify && o.go && o.quiet);
    // Flags that are not on the line stay false.
    EXPECT_FALSE(o.ramLoader || o.serial || o.continuous);
}

TEST(CliOptions, PortNames)
{
    // A bare name passes through, a leading "/dev/" is dropped, a subfolder of /dev keeps its tail
    // ("pts/5"), and a path outside /dev loses its leading slash and gets "../" in front:
    // "/tmp/x/port" gives "../tmp/x/port".
    const std::pair<const char*, const char*> cases[] = {
        {"ttyUSB0", "ttyUSB0"}, {"/dev/ttyUSB0", "ttyUSB0"}, {"/dev/pts/5", "pts/5"}, {"/tmp/x/port", "../tmp/x/port"}};
    for (const auto& [given, name] : cases)
        EXPECT_EQ(EnginePortName(ParseCommandLine({"-p", given, "info"}).ports.at(0)), name) << given;
}

// Several fixtures: every -p in order, a ports file and a record; the
// record keeps the options as given, without the command and its file.
TEST(CliOptions, SeveralPortsARecordAndThePortList)
{
    const CliOptions o = ParseCommandLine({"-p", "ttyUSB0", "write", "--record", "line.jsonl", "app.hex", "-p",
                                           "ttyUSB1,ttyUSB2", "--ports-from", "rack.txt", "--verify"});
    // Each -p is kept as its own entry in the order given; the comma list "ttyUSB1,ttyUSB2" is not
    // split here.
    EXPECT_EQ(o.ports, (std::vector<std::string>{"ttyUSB0", "ttyUSB1,ttyUSB2"}));
    EXPECT_EQ(o.portsFile, "rack.txt");
    EXPECT_EQ(o.recordPath, "line.jsonl");
    EXPECT_EQ(o.file, "app.hex");
    // optionArgs holds the options in their given order with their values, including --record's
    // file; only "write" and "app.hex" are removed.
    EXPECT_EQ(o.optionArgs, (std::vector<std::string>{"-p", "ttyUSB0", "--record", "line.jsonl", "-p",
                                                      "ttyUSB1,ttyUSB2", "--ports-from", "rack.txt", "--verify"}));

    const CliOptions ports = ParseCommandLine({"ports", "--json", "--lang", "zh"});
    EXPECT_TRUE(ports.listPorts && ports.json);
    // "ports" sets listPorts but chooses no job, so command stays null.
    EXPECT_EQ(ports.command, nullptr);
    const RefusedCase refused[] = {
        {{"ports", "-p", "ttyUSB0"}, "-p does not apply to ports"},
        {{"ports", "--verify"}, "--verify does not apply to ports"},
        {{"ports", "extra"}, "unexpected argument 'extra'"},
        {{"info", "--json"}, "--json does not apply to 'info'"},
        {{"info", "--record", ""}, "--record takes a file name"},
    };
    ExpectRefused(refused);
}

TEST(CliOptions, LpcAndReadChoices)
{
    const CliOptions lpc =
        ParseCommandLine({"lpc-write", "x.hex", "--crystal", "12000", "--erase-as-needed", "--code-protect", "0x75176442",
                          "--no-ispen-watchdog", "--serial"});
    EXPECT_EQ(lpc.crystalKHz, 12000);
    EXPECT_EQ(lpc.lpcEraseAll, 0);
    EXPECT_EQ(lpc.codeProtect, 2);
    EXPECT_EQ(lpc.ispenWatchdog, false);
    EXPECT_TRUE(lpc.serial);
    const CliOptions read = ParseCommandLine({"read", "o.bin", "--address", "0x08000400", "--length", "1024"});
    EXPECT_EQ(read.address, 0x08000400u);
    EXPECT_EQ(read.length, 1024u);
}

TEST(CliOptions, Numbers)
{
    // ParseNumber takes a text and an upper bound; a "0x" or "0X" prefix means hex, and hex digits
    // may be either case.
    EXPECT_EQ(ParseNumber("0x10", 100), 16u);
    EXPECT_EQ(ParseNumber("0X1f", 100), 31u);
    // A value above the bound gives nullopt rather than being clamped.
    EXPECT_EQ(ParseNumber("101", 100), std::nullopt);
    // With UINT64_MAX as the bound, only the text itself can be refused: empty, a bare prefix, a
    // sign, an exponent, a trailing space, a bad hex digit, or twenty 9s, which exceed
    // 18446744073709551615.
    for (const char* bad : {"", "0x", "-1", "+1", "1e3", "12 ", "0x1g", "99999999999999999999"})
        EXPECT_EQ(ParseNumber(bad, UINT64_MAX), std::nullopt) << bad;
}

// As GNU tools read their options.
TEST(CliOptions, GnuHabits)
{
    // Short options can take their value attached, with no space.
    CliOptions o = ParseCommandLine({"-b115200", "-p/dev/ttyUSB0", "info"});
    EXPECT_EQ(o.baud, 115200);
    EXPECT_EQ(o.ports, std::vector<std::string>{"/dev/ttyUSB0"});
    // "-qp" bundles short options: q is a flag, and p takes the next argument.
    o = ParseCommandLine({"-qp", "ttyS1", "info"});
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.ports, std::vector<std::string>{"ttyS1"});
    // This covers the "--port=" form, the prefix "--verif", and "--", which ends the options so
    // "-odd.hex" is read as the file.
    o = ParseCommandLine({"--port=pts/3", "--verif", "write", "--", "-odd.hex"});
    EXPECT_EQ(o.ports, std::vector<std::string>{"pts/3"});
    EXPECT_TRUE(o.verify) << "an unambiguous abbreviation";
    EXPECT_EQ(o.file, "-odd.hex");
    o = ParseCommandLine({"write", "a.bin", "--address", "0x08001000", "--connect-timeout", "5"});
    EXPECT_EQ(o.address, 0x08001000u);
    EXPECT_EQ(o.connectTimeoutSeconds, 5u);

    const RefusedCase refused[] = {
        // getopt_long's own words (as any GNU tool says them)
        {{"info", "--bogus"}, "unrecognized option '--bogus'"},
        {{"info", "-x"}, "invalid option -- 'x'"},
        {{"info", "-p"}, "option requires an argument -- 'p'"},
        {{"info", "--baud"}, "option '--baud' requires an argument"},
        {{"info", "--ver"}, "option '--ver' is ambiguous; possibilities: '--version' '--verify'"},
        {{"info", "--verify=yes"}, "option '--verify' doesn't allow an argument"},
        {{"write", "a.bin"}, "a.bin is a raw binary: --address gives where it goes"},
        {{"write", "a.hex", "--address", "0x08000000"}, "--address places a raw binary"},
        {{"lpc-info", "--connect-timeout", "3"}, "--connect-timeout does not apply to lpc-info"},
        {{"info", "--connect-timeout", "0"}, "--connect-timeout takes a number from 1 to 3600"},
    };
    ExpectRefused(refused);
}

TEST(CliStatusLine, WidthsOfMixedTextAndTheBar)
{
    // Each CJK character counts as 2 columns: "已写入1KB" is 3×2 + 3 = 9.
    EXPECT_EQ(DisplayWidth("ab"), 2u);
    EXPECT_EQ(DisplayWidth("已写入1KB"), 9u);
    // A wide character is never split: width 5 fits "已写" (4 columns), because the next character
    // would make 6. Width 7 takes 6 + 1.
    EXPECT_EQ(CutToWidth("已写入1KB", 5), "已写");
    EXPECT_EQ(CutToWidth("已写入1KB", 7), "已写入1");
    // The bar fills width cells with '#' in proportion, then shows the percent right-aligned in 3
    // columns followed by a space. 50 on 10 cells gives 5 '#'. 140 shows as a full bar at 100%.
    EXPECT_EQ(ProgressBarText(50, 10), "[#####     ]  50% ");
    EXPECT_EQ(ProgressBarText(140, 4), "[####] 100% ");
}

// The host holds the last line until it stays: a line the engine replaces
// is never printed.
TEST(CliHostOutput, ReplacedLinesAreNotPrinted)
{
    // The host writes to a temporary file so the test can read back exactly what was printed.
    std::FILE* out = std::tmpfile();
    CliHost host({}, out, stderr);
    host.BeginJob();
    host.ShowEngineMessage("Connectting...0");
    // Dropping the held line means "Connectting...0" never reaches the output, and "1KB Writed"
    // later is dropped the same way.
    host.DeleteLastResultLine();
    host.ShowEngineMessage("Connectting...1");
    host.ShowEngineMessage("Connect Ok");
    host.ShowEngineMessage("1KB Writed");
    host.DeleteLastResultLine();
    host.ShowEngineMessage("Write 2KB Ok");
    host.EndJob();
    // The host left the file position at the end, so it must be rewound before reading.
    std::rewind(out);
    char text[256] = {};
    // Reads at most 255 bytes, leaving the last byte of the buffer zero.
    const std::size_t n = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, n), "Connectting...1\nConnect Ok\nWrite 2KB Ok\n");
    // Lines() holds the same kept lines as the printed text, without the newlines.
    EXPECT_EQ(host.Lines(), (std::vector<std::string>{"Connectting...1", "Connect Ok", "Write 2KB Ok"}));
}

TEST(JobPreparation, OptionBytesFromTheSettingsKeyOrder)
{
    // Each text becomes a byte followed by its complement (0xA5 is followed by 0x5A). The order is
    // the first text, then the sixth, then the eighth, seventh, fifth, fourth, third and second.
    const OptionByteTexts keyOrder = {"A5", "11", "22", "33", "44", "55", "66", "77"};
    const Stm32OptionBlock block = OptionBlockOfKeyTexts(keyOrder);
    const Stm32OptionBlock expected = {0xA5, 0x5A, 0x55, 0xAA, 0x77, 0x88, 0x66, 0x99,
                                       0x44, 0xBB, 0x33, 0xCC, 0x22, 0xDD, 0x11, 0xEE};
    EXPECT_EQ(block, expected);
}

TEST(JobPreparation, AnLpcWriteWithABadCrystalChangesNothing)
{
    auto engine = std::make_unique<EngineFields>();
    engine->LpcCrystalKHz = 12000;
    JobInputs in;
    in.CrystalText = "12 MHz";
    // "12 MHz" is not a plain kHz number, so PrepareJob throws invalid_argument and the crystal
    // stays at 12000: a refused input leaves the engine unchanged.
    EXPECT_THROW(PrepareJob(*engine, jobs::LpcDownload, in), std::invalid_argument);
    EXPECT_EQ(engine->LpcCrystalKHz, 12000);

    // Spaces around the number are accepted.
    in.CrystalText = " 14746 ";
    PrepareJob(*engine, jobs::LpcDownload, in);
    EXPECT_EQ(engine->LpcCrystalKHz, 14746);
}

}  // namespace
}  // namespace brimvo::cli
