// A production line's run on several fixtures at once: one brimvo-cli
// driving simulated chips on pseudo-terminals, each chip its own serial
// number, a port that fails leaving the others alone, Ctrl+C stopping
// every port, and the record of each chip read back by python3's json as a
// line's script would read it.

#include "CliProcess.h"

#include "Bootloader.h"
#include "PtyServer.h"
#include "SerialNumbers.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace clitest {
namespace {

using namespace testsupport;
using stm32sim::kFlashBase;

const std::string SerialSection = "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000010\nmedLength=4\nmedInit=0x100\n"
                                  "medIncLen=1\nrgEndian=0\nrgSnInFlashOrEeprom=0\ncbSerialNoFormat=0\n";

// A record line as a script sees it, through python3's json.
struct RecordLine {
    std::string port;
    bool done = false;
    std::string serialValue;  // empty: null
    std::string serialBytes;
    std::string steps;  // "connect=ok,erase=ok,..."
    std::string lastLine;
    std::string sha256;
    std::string productId;
    std::string uniqueId;
    bool serialVoid = false;
};

// A 4-byte number as the settings' step writes it: "0x00000101".
std::string NumberText(std::uint32_t number)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", number);
    return text;
}

// Every line of the file parsed on its own (a line that is not whole JSON
// fails the script).
std::vector<RecordLine> ReadRecords(const std::string& path, std::string& problem)
{
    const std::string script = R"(
import json, sys
for n, line in enumerate(open(sys.argv[1], encoding='utf-8'), 1):
    if not line.endswith('\n'):
        sys.exit('line %d has no end' % n)
    r = json.loads(line)
    sn = r['serial_number'] or {}
    chip = (r['chip'] or {}).get('stm32') or {}
    image = r['image'] or {}
    steps = ','.join(s['step'] + '=' + s['result'] for s in r['steps'])
    for key in ('time', 'command', 'options', 'duration_ms', 'version'):
        assert key in r, key
    print('\t'.join([r['port'], str(r['done']), sn.get('value', ''), sn.get('bytes', ''), steps,
                     (r['last_line'] or '').replace('\t', ' '), image.get('sha256') or '',
                     chip.get('product_id', ''), chip.get('unique_id', ''), str(sn.get('void', ''))]))
)";
    WriteFile(path + ".py", script);
    const ShellResult run = Shell("python3 " + path + ".py " + path + " 2>&1");
    std::vector<RecordLine> records;
    if (run.status != 0) {
        problem = run.output;
        return records;
    }
    for (const std::string& line : Lines(run.output)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        f.resize(10);
        records.push_back({f[0], f[1] == "True", f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9] == "True"});
    }
    return records;
}

class CliSeveralPortsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access("/usr/bin/srec_cat", X_OK), 0) << "srec_cat is not installed (scripts/bootstrap installs it)";
        WriteFile(settings, SerialSection);
    }

    // Chips on pseudo-terminals; paced ones take the wire's time.
    void StartChips(std::size_t count, bool paced = false)
    {
        for (std::size_t i = 0; i < count; ++i) {
            stm32sim::PtyServerOptions options;
            options.pace = paced;
            options.bitsPerByte = paced ? 11 : 0;
            chips.push_back(std::make_unique<stm32sim::PtyServer>(stm32sim::Bootloader(), options));
            chips.back()->Start();
        }
    }
    std::string Port(std::size_t i) const { return chips[i]->SlavePath(); }
    // As the run prefixes its lines: the path without /dev/.
    std::string Shown(std::size_t i) const { return Port(i).substr(5); }

    std::string HexFile(const std::string& name, const Bytes& bytes) const
    {
        WriteFile(dir.File(name + ".bin"), bytes);
        const ShellResult made = Shell("srec_cat " + dir.File(name + ".bin") + " -binary -offset "
                                       + std::to_string(kFlashBase) + " -o " + dir.File(name) + " -intel");
        EXPECT_EQ(made.status, 0) << made.output;
        return dir.File(name);
    }

    Bytes Flash(std::size_t chip, std::uint32_t address, std::size_t count)
    {
        return chips[chip]->WithBootloader([&](stm32sim::Bootloader& b) { return b.Memory().Peek(address, count); });
    }
    static std::uint32_t Number(const Bytes& four) { return four[0] | four[1] << 8 | four[2] << 16 | four[3] << 24; }
    // The image as the chip must hold it with this number stamped.
    static Bytes WithNumber(Bytes image, std::uint32_t number)
    {
        for (int i = 0; i < 4; ++i)
            image[0x10 + i] = static_cast<std::uint8_t>(number >> (8 * i));
        return image;
    }
    static std::string BytesText(std::uint32_t number)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X", number & 0xFF, number >> 8 & 0xFF, number >> 16 & 0xFF,
                      number >> 24);
        return text;
    }
    std::uint32_t FileNumber() const
    {
        const std::string kept = ReadText(settings);
        const auto at = kept.find("medInit=");
        return brimvo::ReadSerialNumberText(kept.substr(at + 8, kept.find('\n', at) - at - 8)).value_or(0xDEAD);
    }
    std::string Sha256Sum(const std::string& path) const
    {
        const ShellResult sum = Shell("sha256sum " + path);
        return sum.output.substr(0, 64);
    }
    // The port's lines of the run's output, without the prefix.
    static std::vector<std::string> LinesOf(const std::string& out, const std::string& port)
    {
        std::vector<std::string> lines;
        for (const std::string& line : Lines(out))
            if (line.rfind(port + ": ", 0) == 0)
                lines.push_back(line.substr(port.size() + 2));
        return lines;
    }

    TempFolder dir;
    std::string settings = dir.File("brimvoConfig.ini");
    std::string record = dir.File("line.jsonl");
    std::vector<std::unique_ptr<stm32sim::PtyServer>> chips;
};

// Four chips on four ports in one run (given as -p twice, a list and a
// path): each holds the image with its own number, every line is whole and
// prefixed with its port, each port has its summary, and each chip its
// record.
TEST_F(CliSeveralPortsTest, FourChipsInOneRunEachGetTheImageWithItsOwnNumber)
{
    StartChips(4);
    const Bytes image = RandomBytes(6000, 21);
    const std::string hex = HexFile("app.hex", image);
    const CliResult run = RunCli({"-p", Shown(0), "-p", Shown(1) + "," + Shown(2), "-p", Port(3), "--settings", settings,
                                  "--lang", "en", "write", hex, "--verify", "--serial", "--record", record});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);

    std::set<std::uint32_t> numbers;
    std::map<std::string, std::uint32_t> numberOf;
    std::map<std::string, std::string> idOf;  // each chip's own unique ID, as hex digits
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t number = Number(Flash(i, kFlashBase + 0x10, 4));
        numbers.insert(number);
        numberOf[Shown(i)] = number;
        for (const std::uint8_t byte : Flash(i, stm32sim::kUniqueIdAddress, 12))
            idOf[Shown(i)] += BytesText(byte).substr(0, 2);
        EXPECT_EQ(Flash(i, kFlashBase, image.size()), WithNumber(image, number)) << Shown(i);
        const std::vector<std::string> lines = LinesOf(run.out, Shown(i));
        ASSERT_GE(lines.size(), 3u) << run.out;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Brimvo:Mission Complete,Anything Ok!!!"), lines.end());
        // Each port names the number its own chip got, not the file's next.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "ISP Ok,Serial No of this chip:" + NumberText(number)),
                  lines.end())
            << run.out;
        // The settings hold "0x100": every number is named as a step writes it.
        EXPECT_EQ(lines.back(), "chips done: 1, failed: 0, serial numbers: " + NumberText(number));
    }
    EXPECT_EQ(numbers, (std::set<std::uint32_t>{0x100, 0x101, 0x102, 0x103}));
    EXPECT_EQ(FileNumber(), 0x104u);
    for (const std::string& line : Lines(run.out)) {
        const bool prefixed = std::any_of(chips.begin(), chips.end(), [&](const auto& chip) {
            return line.rfind(chip->SlavePath().substr(5) + ": ", 0) == 0;
        });
        EXPECT_TRUE(prefixed) << "a line without its port (or two mixed): " << line;
    }

    std::string problem;
    const std::vector<RecordLine> records = ReadRecords(record, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(records.size(), 4u);
    const std::string sha = Sha256Sum(hex);
    std::set<std::string> ids;
    for (const RecordLine& r : records) {
        ASSERT_TRUE(numberOf.contains(r.port)) << r.port;
        EXPECT_TRUE(r.done) << r.port;
        EXPECT_EQ(r.serialBytes, BytesText(numberOf[r.port])) << r.port;
        EXPECT_EQ(r.serialValue, NumberText(numberOf[r.port])) << r.port;
        EXPECT_EQ(r.steps, "connect=ok,erase=ok,write=ok,verify=ok") << r.port;
        EXPECT_EQ(r.sha256, sha);
        EXPECT_EQ(r.productId, "0x0410");
        EXPECT_EQ(r.uniqueId, idOf[r.port]) << r.port;
        ids.insert(r.uniqueId);
    }
    EXPECT_EQ(ids.size(), 4u) << "each record names its own chip";
}

// A port that is not there and a chip that refuses a block in the middle:
// the other two are done, each says so in its summary and its record, and
// the run exits 1. The failing chip holds its number (its block went out
// first): the number is void, and no other chip has it.
TEST_F(CliSeveralPortsTest, AMissingPortAndAFailingChipDoNotStopTheOthers)
{
    StartChips(3);
    const Bytes image = RandomBytes(4096, 22);
    const std::string hex = HexFile("app.hex", image);
    chips[1]->WithBootloader([](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdWriteMemory, 5, 2); });
    const std::string missing = dir.File("ttyGone");
    const CliResult run = RunCli({"-p", Port(0), "-p", missing, "-p", Port(1), "-p", Port(2), "--settings", settings,
                                  "--lang", "en", "write", hex, "--verify", "--serial", "--record", record});
    EXPECT_EQ(run.status, 1) << run.out << run.err;

    for (const std::size_t done : {0u, 2u}) {
        const std::uint32_t number = Number(Flash(done, kFlashBase + 0x10, 4));
        EXPECT_EQ(Flash(done, kFlashBase, image.size()), WithNumber(image, number)) << Shown(done);
        const std::string summary = LinesOf(run.out, Shown(done)).back();
        const std::string said = "chips done: 1, failed: 0, serial numbers: ";
        ASSERT_EQ(summary.rfind(said, 0), 0u) << run.out;
        EXPECT_EQ(brimvo::ReadSerialNumberText(summary.substr(said.size())), number) << summary;
    }
    EXPECT_NE(Number(Flash(0, kFlashBase + 0x10, 4)), Number(Flash(2, kFlashBase + 0x10, 4)));
    const std::vector<std::string> failing = LinesOf(run.out, Shown(1));
    ASSERT_FALSE(failing.empty()) << run.out;
    EXPECT_EQ(failing.back(), "chips done: 0, failed: 1") << run.out;
    const std::vector<std::string> gone = LinesOf(run.out, missing);
    ASSERT_FALSE(gone.empty()) << run.out;
    EXPECT_EQ(gone.back().rfind("not opened: ", 0), 0u) << gone.back();
    EXPECT_NE(gone.back().find(missing), std::string::npos) << gone.back();

    std::string problem;
    const std::vector<RecordLine> records = ReadRecords(record, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    // No chip was on the missing port: no record of it.
    ASSERT_EQ(records.size(), 3u);
    for (const RecordLine& r : records) {
        EXPECT_NE(r.port, missing);
        if (r.port == Shown(1)) {
            EXPECT_FALSE(r.done);
            EXPECT_EQ(r.steps, "connect=ok,erase=ok,write=failed");
            EXPECT_EQ(r.serialValue, NumberText(Number(Flash(1, kFlashBase + 0x10, 4))));
            EXPECT_TRUE(r.serialVoid);
            EXPECT_FALSE(r.lastLine.empty());
        } else {
            EXPECT_TRUE(r.done) << r.port;
            EXPECT_EQ(r.steps, "connect=ok,erase=ok,write=ok,verify=ok");
            EXPECT_FALSE(r.serialValue.empty());
            EXPECT_FALSE(r.serialVoid);
        }
    }
    const std::set<std::uint32_t> numbers = {Number(Flash(0, kFlashBase + 0x10, 4)), Number(Flash(1, kFlashBase + 0x10, 4)),
                                             Number(Flash(2, kFlashBase + 0x10, 4))};
    EXPECT_EQ(numbers.size(), 3u) << "a number on two chips";
    EXPECT_EQ(failing[failing.size() - 2].rfind("AutoIncrement: number 0x", 0), 0u) << run.out;
    EXPECT_NE(failing[failing.size() - 2].find(" void "), std::string::npos) << run.out;
}

// Ctrl+C while four chips are being written stops all four at their next
// block: nothing more is written, each port says it was stopped, each
// chip's record says so, and the run exits 130.
TEST_F(CliSeveralPortsTest, CtrlCDuringFourWritesStopsAllFour)
{
    StartChips(4, true);
    const Bytes image = RandomBytes(40 * 1024, 23);
    const std::string hex = HexFile("large.hex", image);
    std::vector<std::string> args = {"--settings", settings, "--lang", "en", "-b", "115200", "write", hex,
                                     "--serial", "--record", record};
    for (std::size_t i = 0; i < 4; ++i) {
        args.push_back("-p");
        args.push_back(Port(i));
    }
    CliProcess cli(args);
    // Stopped once every chip has its first blocks.
    const auto started = [&](std::size_t i) {
        return Flash(i, kFlashBase + 0x40, 0xC0) == Bytes(image.begin() + 0x40, image.begin() + 0x100);
    };
    for (int poll = 0; poll < 600; ++poll) {
        bool all = true;
        for (std::size_t i = 0; i < 4; ++i)
            all = all && started(i);
        if (all)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::size_t i = 0; i < 4; ++i)
        ASSERT_TRUE(started(i)) << Shown(i) << "\n" << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(10)), 130) << cli.Out() << cli.Err();
    const std::uint32_t endOfImage = kFlashBase + static_cast<std::uint32_t>(image.size());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Flash(i, endOfImage - 1024, 1024), Bytes(1024, 0xFF)) << Shown(i) << ": written on after the stop";
        const std::vector<std::string> lines = LinesOf(cli.Out(), Shown(i));
        ASSERT_FALSE(lines.empty()) << cli.Out();
        EXPECT_EQ(lines.back(), "chips done: 0, failed: 0, one stopped in the middle") << cli.Out();
    }
    // Every chip holds its number (its block went out first): each is void,
    // none on two chips, and the file never went back.
    std::string problem;
    const std::vector<RecordLine> records = ReadRecords(record, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(records.size(), 4u);
    for (const RecordLine& r : records) {
        EXPECT_FALSE(r.done);
        EXPECT_EQ(r.steps.substr(r.steps.size() - 12), "stop=stopped") << r.steps;
        EXPECT_EQ(r.lastLine.rfind("AutoIncrement: number 0x", 0), std::string::npos) << "the record's last line is the job's";
        EXPECT_TRUE(r.serialVoid);
    }
    std::set<std::string> numbers;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string number = NumberText(Number(Flash(i, kFlashBase + 0x10, 4)));
        numbers.insert(number);
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const RecordLine& r) { return r.port == Shown(i) && r.serialValue == number; }),
                  1)
            << Shown(i) << " holds " << number;
    }
    EXPECT_EQ(numbers.size(), 4u) << "a number on two chips";
    EXPECT_EQ(FileNumber(), 0x104u);
}

// --continuous goes on per port: each fixture waits for its own next chip
// (one fixture's second chip is done while the other still holds its
// first), a terminal shows one progress line per port, and Ctrl+C while
// they wait ends the run as done with each port's summary.
TEST_F(CliSeveralPortsTest, ContinuousModeGoesOnPerPort)
{
    StartChips(2);
    const Bytes image = RandomBytes(3000, 28);
    const std::string hex = HexFile("app.hex", image);
    CliProcess cli({"-p", Port(0), "-p", Port(1), "--settings", settings, "--lang", "en", "-b", "115200", "write", hex,
                    "--serial", "--continuous"},
                   true);
    const auto count = [&](std::size_t port, const std::string& line) {
        const std::vector<std::string> lines = LinesOf(cli.Out(), Shown(port));
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    };
    const std::string remove = "Please remove this programmed chip, and replace a new chip";
    const std::string complete = "Brimvo:Mission Complete,Anything Ok!!!";
    ASSERT_TRUE(cli.WaitForOut([&](const std::string&) { return count(0, remove) == 1 && count(1, remove) == 1; }))
        << cli.Out();
    const std::uint32_t first1 = Number(Flash(1, kFlashBase + 0x10, 4));

    // The chip on the first fixture is swapped for a blank one.
    chips[0]->TakeChipAway(true);
    ASSERT_TRUE(cli.WaitForOut([&](const std::string&) { return count(0, complete) == 1; })) << cli.Out();
    chips[0]->WithBootloader([](stm32sim::Bootloader& b) { b.Memory().EraseAllPages(); });
    chips[0]->TakeChipAway(false);
    ASSERT_TRUE(cli.WaitForOut([&](const std::string&) { return count(0, remove) == 2; })) << cli.Out();
    const std::uint32_t second0 = Number(Flash(0, kFlashBase + 0x10, 4));
    EXPECT_EQ(Flash(0, kFlashBase, image.size()), WithNumber(image, second0));
    EXPECT_EQ(count(1, complete), 0u) << "the second fixture went on without its chip being swapped";
    EXPECT_EQ(Number(Flash(1, kFlashBase + 0x10, 4)), first1);

    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 0) << cli.Out() << cli.Err();
    const std::vector<std::string> port0 = LinesOf(cli.Out(), Shown(0));
    const std::vector<std::string> port1 = LinesOf(cli.Out(), Shown(1));
    ASSERT_FALSE(port0.empty() || port1.empty()) << cli.Out();
    EXPECT_EQ(port0.back().rfind("chips done: 2, failed: 0, serial numbers: ", 0), 0u) << port0.back();
    EXPECT_EQ(port1.back().rfind("chips done: 1, failed: 0, serial numbers: ", 0), 0u) << port1.back();
    EXPECT_EQ(FileNumber(), 0x103u);
    EXPECT_NE(first1, second0);

    // The progress block: a line per port, redrawn in place on the
    // terminal (the cursor goes up over both), and nothing of it on
    // standard output.
    const std::string err = cli.Err();
    EXPECT_NE(err.find("\033[2A\r\033[J"), std::string::npos) << ::testing::PrintToString(err.substr(0, 400));
    // Names padded to the longest ("pts/9 " beside "pts/10"), bars aligned.
    const std::size_t width = std::max(Shown(0).size(), Shown(1).size());
    for (const std::size_t port : {0u, 1u})
        EXPECT_NE(err.find(Shown(port) + std::string(width - Shown(port).size(), ' ') + " ["), std::string::npos)
            << Shown(port);
    EXPECT_EQ(cli.Out().find('\033'), std::string::npos);
}

// Two runs of two ports each, three rounds apiece, sharing one settings
// file and one record file: every number once, every record whole and
// parseable and holding the number its chip got.
TEST_F(CliSeveralPortsTest, TwoRunsOfTwoPortsShareOneSettingsFileAndOneRecord)
{
    StartChips(4);
    const std::string hex = HexFile("app.hex", RandomBytes(2048, 24));
    constexpr int rounds = 3;
    std::mutex mutex;
    std::multiset<std::uint32_t> stamped;
    std::vector<std::string> failures;
    std::vector<std::thread> runs;
    for (std::size_t r = 0; r < 2; ++r) {
        runs.emplace_back([&, r] {
            for (int round = 0; round < rounds; ++round) {
                const CliResult run = RunCli({"-p", Port(2 * r), "-p", Port(2 * r + 1), "--settings", settings, "--lang",
                                              "en", "-q", "write", hex, "--serial", "--record", record});
                std::lock_guard lock(mutex);
                if (run.status != 0)
                    failures.push_back(run.out + run.err);
                stamped.insert(Number(Flash(2 * r, kFlashBase + 0x10, 4)));
                stamped.insert(Number(Flash(2 * r + 1, kFlashBase + 0x10, 4)));
            }
        });
    }
    for (std::thread& run : runs)
        run.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    ASSERT_EQ(stamped.size(), 12u);
    EXPECT_EQ(std::set<std::uint32_t>(stamped.begin(), stamped.end()).size(), 12u) << "a number on two chips";
    EXPECT_EQ(FileNumber(), 0x100u + 12);

    std::string problem;
    const std::vector<RecordLine> records = ReadRecords(record, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(records.size(), 12u);
    std::set<std::uint32_t> recorded;
    for (const RecordLine& r : records) {
        EXPECT_TRUE(r.done);
        const auto number = brimvo::ReadSerialNumberText(r.serialValue);
        ASSERT_TRUE(number.has_value()) << r.serialValue;
        EXPECT_EQ(r.serialBytes, BytesText(*number));
        recorded.insert(*number);
    }
    EXPECT_EQ(recorded, std::set<std::uint32_t>(stamped.begin(), stamped.end()));
}

// One port keeps the output it always had (no prefix, no summary) and
// records its chips too; a job without an image records none, a chip that
// answered its connect its identity.
TEST_F(CliSeveralPortsTest, OnePortKeepsItsOutputAndRecordsItsChips)
{
    StartChips(1);
    const std::string hex = HexFile("app.hex", RandomBytes(1024, 25));
    CliResult run = RunCli({"-p", Port(0), "--settings", settings, "--lang", "en", "write", hex, "--record", record});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), "Brimvo:Mission Complete,Anything Ok!!!");
    EXPECT_TRUE(LinesOf(run.out, Shown(0)).empty()) << run.out;
    run = RunCli({"-p", Port(0), "--settings", settings, "--lang", "en", "info", "--record", record});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    std::string problem;
    const std::vector<RecordLine> records = ReadRecords(record, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].sha256, Sha256Sum(hex));
    EXPECT_EQ(records[0].serialValue, "");
    EXPECT_EQ(records[1].sha256, "");
    EXPECT_EQ(records[1].steps, "connect=ok");
    EXPECT_EQ(records[1].productId, "0x0410");
    for (const RecordLine& r : records) {
        EXPECT_TRUE(r.done);
        EXPECT_EQ(r.port, Shown(0));
    }
    // The image as a script finds it again from any folder.
    const ShellResult path = Shell("head -1 " + record + " | jq -r .image.path");
    EXPECT_EQ(path.output, hex + "\n");
}

// A record file that cannot be opened is refused before any chip is touched.
TEST_F(CliSeveralPortsTest, ARecordThatCannotBeOpenedIsRefusedFirst)
{
    StartChips(2);
    const std::string hex = HexFile("app.hex", RandomBytes(1024, 26));
    const CliResult run = RunCli({"-p", Port(0), "-p", Port(1), "--settings", settings, "write", hex, "--serial",
                                  "--record", dir.File("no/such/folder/line.jsonl")});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("--record: record file " + dir.File("no/such/folder/line.jsonl")), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FileNumber(), 0x100u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Flash(i, kFlashBase, 64), Bytes(64, 0xFF)) << Shown(i);
}

// A record that cannot be written counts its chip as failed, and says why.
TEST_F(CliSeveralPortsTest, AChipWhoseRecordCannotBeWrittenFails)
{
    StartChips(1);
    const std::string hex = HexFile("app.hex", RandomBytes(1024, 27));
    // The file is at the size this run may write up to (ulimit -f, with the
    // signal for it ignored): the record's write fails with EFBIG.
    WriteFile(record, std::string(2047, ' ') + "\n");
    const ShellResult run = Shell("trap '' XFSZ; ulimit -f 2; exec " + std::string(BRIMVO_CLI) + " -p " + Port(0)
                                  + " --settings " + settings + " --lang en write " + hex + " --record " + record
                                  + " 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(Lines(run.output).back(), "brimvo-cli: record file " + record + ": File too large (the record was not kept)")
        << run.output;
    EXPECT_EQ(ReadText(record).size(), 2048u);
}

// The machine's ports as JSON that a script reads; a port the settings add
// (a pseudo-terminal here) is there, free, present and ours to open.
TEST_F(CliSeveralPortsTest, ThePortsAsJson)
{
    StartChips(1);
    WriteFile(settings, "[Comm]\nExtraPorts=" + Shown(0) + "\n");
    const CliResult run = RunCli({"--settings", settings, "ports", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    WriteFile(dir.File("ports.json"), run.out);
    const ShellResult read = Shell("python3 -c \"import json,sys; ports=json.load(open(sys.argv[1])); "
                                   "p=[x for x in ports if x['name']==sys.argv[2]][0]; "
                                   "print(p['path'], p['present'], p['may_open'], p['in_use'])\" "
                                   + dir.File("ports.json") + " " + Shown(0));
    EXPECT_EQ(read.output, Port(0) + " True True False\n") << run.out;
}

}  // namespace
}  // namespace clitest
