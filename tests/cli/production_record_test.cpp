// The production record: its JSON read back by Python's own parser for any
// bytes, its time against date(1), the image's SHA-256 against OpenSSL's
// command line, and the record file shared by processes appending at once.

#include "JobPreparation.h"
#include "JsonText.h"
#include "LpcChipTable.h"
#include "ProductionRecord.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Shell;
using testsupport::ShellResult;
using testsupport::TempFolder;
using testsupport::WriteFile;

// What a Python script prints about a JSON file, or about each line of a
// JSON Lines file (one value per line, read strictly as UTF-8).
std::string Python(const fs::path& file, const std::string& script)
{
    // The script lives in a temporary folder that lasts until Shell returns. PYTHONIOENCODING
    // makes Python print non-ASCII as UTF-8 whatever the locale. Only the printed text is
    // returned, so a failing script shows up as a mismatch.
    TempFolder folder;
    WriteFile(folder.Path() / "check.py", "import json,sys\n" + script);
    return Shell("PYTHONIOENCODING=utf-8 python3 " + folder.File("check.py") + " " + file.string()).output;
}

// Runs body in a child process and returns the text it gave back.
std::string InChild(const std::function<std::string()>& body)
{
    // Each end of the pipe is closed on the side that does not use it. The parent's read loop then
    // sees end-of-file once the child has written and exited.
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const std::string text = body();
        // The child's text goes out in one write. Text larger than the pipe's buffer blocks there
        // until the parent's loop reads it.
        [[maybe_unused]] const auto n = ::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // If no byte arrives for a minute, or poll fails, the loop stops and whatever has arrived
        // so far is returned.
        if (::poll(&p, 1, 60000) != 1)
            break;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // The child is reaped here. Its status is not looked at; only its text counts.
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

TEST(JsonString, AnyBytesBecomeValidJsonThatAnIndependentParserReadsBack)
{
    // This string holds bytes 1 to 0x1F. NUL is tested on its own, through a string with an
    // explicit length, because a literal would end at it.
    std::string controls;
    for (char c = 1; c < 0x20; ++c)
        controls += c;
    // The invalid cases show that each byte not part of a well-formed UTF-8 sequence becomes one
    // U+FFFD. For example, the three-byte surrogate gives three of them, and the cut-short
    // "\xE4\xB8" gives two.
    const struct {
        std::string bytes;
        // This column is Python's re-encoding, so it checks the decoded code points rather than
        // how JsonString spells them. For example, the emoji comes back as a surrogate pair, and
        // 0x7F is escaped by Python.
        std::string expected;  // as Python writes it back with ensure_ascii
    } cases[] = {
        {"plain", "\"plain\""},
        {"\"quote\\back/slash", "\"\\\"quote\\\\back/slash\""},
        {std::string("nul\0here", 8), "\"nul\\u0000here\""},
        {controls, "\"\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
                   "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c"
                   "\\u001d\\u001e\\u001f\""},
        {"\x7F", "\"\\u007f\""},
        {"芯片 写入成功", "\"\\u82af\\u7247 \\u5199\\u5165\\u6210\\u529f\""},
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
        {"/home/op/caf\xE9.hex", "\"/home/op/caf\\ufffd.hex\""},      // Latin-1
        {"\xD6\xD0\xCE\xC4.hex", "\"\\ufffd\\ufffd\\ufffd\\ufffd.hex\""},  // GBK
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                            // overlong '/'
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                  // a surrogate
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},        // above U+10FFFF
        {"\xE4\xB8", "\"\\ufffd\\ufffd\""},                            // cut short at the end
        {"\xE4\xB8x", "\"\\ufffd\\ufffdx\""},
        {"\xFF\xFE", "\"\\ufffd\\ufffd\""},
    };
    TempFolder folder;
    std::string lines;
    std::string expected;
    // Each value gets its own line, and the control cases include LF and CR. Any raw control byte
    // would split a line or be rejected, because json.loads is strict about control characters.
    for (const auto& c : cases) {
        lines += JsonString(c.bytes) + "\n";
        expected += c.expected + "\n";
    }
    WriteFile(folder.Path() / "strings.jsonl", lines);
    // errors='strict' makes any invalid UTF-8 in JsonString's output fail the read instead of
    // being replaced.
    EXPECT_EQ(Python(folder.Path() / "strings.jsonl",
                     "for line in open(sys.argv[1], encoding='utf-8', errors='strict', newline='\\n'):\n"
                     "    print(json.dumps(json.loads(line), ensure_ascii=True))\n"),
              expected);
}

// A failed STM32 write used by several tests. It has a quoted image path, a twelve-byte unique ID,
// a serial number marked void and a non-ASCII last line.
ProductionRecord FailedStmRecord()
{
    ProductionRecord record;
    record.Time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797397509042));
    record.Port = "ttyUSB1";
    record.Command = "write";
    record.Options = {"-p", "ttyUSB1", "--verify", "--serial"};
    record.ImagePath = "/srv/line/app \"v2\".hex";
    record.ImageSha256 = std::string(64, 'a');
    // Fields are product ID, flash size, unique ID, LPC part ID and LPC name. The JSON shows the
    // product ID padded to four hex digits ("0x0410") and the unique ID as uppercase hex without
    // spaces.
    record.Chip = RecordChipIdentity{0x410, 64, {0x33, 0xFF, 0xD6, 0x05, 0x41, 0x4E, 0x36, 0x30, 0x57, 0x19, 0x23, 0x43},
                                     std::nullopt, ""};
    // The write failed after the number had gone out: it is void.
    record.SerialNumber = RecordSerialNumber{"0x00000105", 0x08001000, {0x05, 0x01, 0x00, 0x00}, true};
    record.Steps = {{"connect", "ok"}, {"erase", "ok"}, {"write", "failed"}};
    record.Done = false;
    record.LastLine = "写入失败，地址 0x08000400";
    record.DurationMs = 4321;
    record.Version = "0.993";
    return record;
}

TEST(ProductionRecord, ALineHoldsEveryFieldAsAnIndependentParserReadsIt)
{
    // Only LPC identity is set. The last line is dropped because the record is done, and the empty
    // image path and missing serial number come out as null.
    ProductionRecord lpc;
    lpc.Time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797397509042));
    lpc.Port = "pts/3";
    lpc.Command = "read-info";
    lpc.Chip = RecordChipIdentity{std::nullopt, std::nullopt, {}, 0x0402FF25, "LPC2138"};
    lpc.Steps = {{"connect", "ok"}};
    lpc.Done = true;
    lpc.LastLine = "not kept when done";
    lpc.DurationMs = 12;
    lpc.Version = "0.993";
    // Time, version and duration are left at their defaults. This shows the defaults in JSON:
    // duration 0, version "", sha256 null when only the image path is set, and chip null.
    ProductionRecord noChip;
    noChip.Port = "ttyUSB2";
    noChip.Command = "write";
    noChip.ImagePath = "app.hex";
    noChip.Steps = {{"connect", "failed"}};
    noChip.LastLine = "Timeout,Connect Failed";

    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // TZ is fixed just before this, so the rendered time field can be compared exactly.
    const std::string first = ProductionRecordLine(FailedStmRecord());
    ASSERT_EQ(first.back(), '\n');
    // Strings with newlines (such as the last line) must be escaped, so each record stays one
    // line.
    EXPECT_EQ(first.find('\n'), first.size() - 1) << "one record, one line";
    TempFolder folder;
    WriteFile(folder.Path() / "r.jsonl", first + ProductionRecordLine(lpc) + ProductionRecordLine(noChip));
    // The time field is left out of what Python prints; it is checked on the raw line below.
    // ensure_ascii=False keeps the Chinese text readable in the expected string.
    EXPECT_EQ(Python(folder.Path() / "r.jsonl",
                     "for line in open(sys.argv[1], encoding='utf-8', errors='strict'):\n"
                     "    r = json.loads(line)\n"
                     "    print(json.dumps([r['port'], r['command'], r['options'], r['image'], r['chip'],\n"
                     "        r['serial_number'], r['steps'], r['done'], r['last_line'], r['duration_ms'],\n"
                     "        r['version']], ensure_ascii=False))\n"),
              "[\"ttyUSB1\", \"write\", [\"-p\", \"ttyUSB1\", \"--verify\", \"--serial\"], "
              "{\"path\": \"/srv/line/app \\\"v2\\\".hex\", \"sha256\": \"" + std::string(64, 'a') + "\"}, "
              "{\"stm32\": {\"product_id\": \"0x0410\", \"flash_kb\": 64, \"unique_id\": \"33FFD605414E363057192343\"}}, "
              "{\"value\": \"0x00000105\", \"address\": \"0x08001000\", \"bytes\": \"05010000\", \"void\": true}, "
              "[{\"step\": \"connect\", \"result\": \"ok\"}, {\"step\": \"erase\", \"result\": \"ok\"}, "
              "{\"step\": \"write\", \"result\": \"failed\"}], false, \"写入失败，地址 0x08000400\", 4321, \"0.993\"]\n"
              "[\"pts/3\", \"read-info\", [], null, {\"lpc\": {\"part_id\": \"0x0402FF25\", \"name\": \"LPC2138\"}}, "
              "null, [{\"step\": \"connect\", \"result\": \"ok\"}], true, null, 12, \"0.993\"]\n"
              "[\"ttyUSB2\", \"write\", [], {\"path\": \"app.hex\", \"sha256\": null}, null, null, "
              "[{\"step\": \"connect\", \"result\": \"failed\"}], false, \"Timeout,Connect Failed\", 0, \"\"]\n");
    // The +08:00 offset comes from the zone CST-8 set above; POSIX TZ offsets carry the opposite
    // sign.
    EXPECT_NE(first.find("\"time\":\"2026-12-16T13:05:09.042+08:00\""), std::string::npos) << first;
    ::unsetenv("TZ");
    ::tzset();
}

TEST(ProductionRecord, TheChipIdentityIsTakenFromWhatTheConnectLeftInTheEnginesFields)
{
    const auto fields = std::make_unique<EngineFields>();
    fields->ChipPid = 0x410;
    fields->FlashKB = 64;
    // The engine's unique-ID field holds sixteen bytes, but only the first twelve reach the
    // record.
    fields->ChipUid = {0x33, 0xFF, 0xD6, 0x05, 0x41, 0x4E, 0x36, 0x30, 0x57, 0x19, 0x23, 0x43,
                       0xFF, 0xFF, 0xFF, 0xFF};
    RecordChipIdentity stm = StmChipIdentity(*fields);
    EXPECT_EQ(stm.StmProductId, std::optional<std::uint32_t>(0x410));
    EXPECT_EQ(stm.FlashKB, std::optional<std::uint32_t>(64));
    EXPECT_EQ(stm.UniqueId, (std::vector<std::uint8_t>{0x33, 0xFF, 0xD6, 0x05, 0x41, 0x4E, 0x36, 0x30, 0x57, 0x19,
                                                        0x23, 0x43}));
    // Read-protected: the connect could read neither.
    fields->FlashKB = 0;
    fields->ChipUid.fill(0xFF);
    stm = StmChipIdentity(*fields);
    EXPECT_EQ(stm.StmProductId, std::optional<std::uint32_t>(0x410));
    EXPECT_FALSE(stm.FlashKB);
    EXPECT_TRUE(stm.UniqueId.empty());

    // The ISP's J answers in decimal: 196389 is LPC2138's 0x0002FF25.
    const struct {
        std::string answer;
        std::optional<std::uint32_t> id;
        std::string name;
    } cases[] = {
        {"196389", 0x0002FF25, "LPC2138"},
        {"12345", 12345, ""},
        {"", std::nullopt, ""},
        {"4x", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        fields->LpcPartIdText = c.answer;
        // LookupLpcPart fills the table row that LpcChipIdentity takes the name from, so it must
        // run after each new answer.
        LookupLpcPart(fields->LpcPartIdText, fields->LpcChipRow);
        const RecordChipIdentity lpc = LpcChipIdentity(*fields);
        EXPECT_EQ(lpc.LpcPartId, c.id) << c.answer;
        EXPECT_EQ(lpc.LpcPartName, c.name) << c.answer;
        EXPECT_FALSE(lpc.StmProductId);
    }
}

// Each chip's record carries only what this chip's connect read: the
// fields are emptied before a mission that reads them anew, and a failed
// connect records no chip.
TEST(ProductionRecord, AChipsRecordNeverCarriesAnEarlierChipsIdentity)
{
    const auto fields = std::make_unique<EngineFields>();
    // Fills both the STM32 and the LPC fields, as if an earlier chip had been connected.
    const auto earlierChip = [&] {
        fields->ChipPid = 0x414;
        fields->FlashKB = 512;
        fields->ChipUid.fill(0x5A);
        fields->LpcPartIdText = "196389";
        LookupLpcPart(fields->LpcPartIdText, fields->LpcChipRow);
    };
    JobOutcome connected;
    connected.Connect = StepOutcome::Done;
    JobOutcome notConnected;
    notConnected.Connect = StepOutcome::Failed;

    earlierChip();
    // ForgetChipIdentity clears only the fields the given mission reads anew. After it, only the
    // flash size is set again.
    ForgetChipIdentity(*fields, jobs::Stm32Program.mission);
    // GET ID answered with an unexpected count: only the flash size came.
    fields->FlashKB = 128;
    auto chip = ChipIdentityOfMission(*fields, connected, jobs::Stm32Program.mission);
    ASSERT_TRUE(chip.has_value());
    EXPECT_FALSE(chip->StmProductId) << "the earlier chip's product ID";
    EXPECT_EQ(chip->FlashKB, std::optional<std::uint32_t>(128));
    // A forgotten unique ID reads back as twelve zero bytes, not as empty. Only the all-0xFF
    // pattern counts as unread.
    EXPECT_EQ(chip->UniqueId, std::vector<std::uint8_t>(12, 0)) << "the earlier chip's unique ID";
    // A failed connect records no chip, whatever the fields hold.
    EXPECT_FALSE(ChipIdentityOfMission(*fields, notConnected, jobs::Stm32Program.mission));
    EXPECT_EQ(fields->LpcPartIdText, "196389") << "an STM32 mission leaves the LPC fields";

    earlierChip();
    ForgetChipIdentity(*fields, jobs::LpcDownload.mission);
    // Nothing was read after forgetting the LPC fields, so even a connected LPC mission has no
    // identity to record.
    EXPECT_FALSE(ChipIdentityOfMission(*fields, connected, jobs::LpcDownload.mission));
    EXPECT_EQ(fields->ChipPid, 0x414u) << "an LPC mission leaves the STM32 fields";

    // Through the IAP loader the chip is what the loader's chip information
    // says (as the loader was stamped), never what the boot loader found
    // earlier.
    earlierChip();
    // Stale loader information, which the forget below must clear.
    fields->IapChipInfoBuffer.fill(0x77);
    ForgetChipIdentity(*fields, jobs::DownloadThroughIap.mission);
    EXPECT_FALSE(ChipIdentityOfMission(*fields, connected, jobs::DownloadThroughIap.mission))
        << "an earlier chip's information";
    const std::uint8_t information[20] = {0x40, 0x00, 0x00, 0x14, 0x00, 0x00, 0xFF, 0x55, 0x33, 0xFF,
                                          0xD6, 0x05, 0x41, 0x4E, 0x36, 0x30, 0x57, 0x19, 0x23, 0x43};
    std::copy(std::begin(information), std::end(information), fields->IapChipInfoBuffer.begin());
    // The identity comes from the twenty-byte loader information alone. Its last twelve bytes come
    // back as the unique ID, and it carries no product ID.
    chip = ChipIdentityOfMission(*fields, connected, jobs::DownloadThroughIap.mission);
    ASSERT_TRUE(chip.has_value());
    EXPECT_FALSE(chip->StmProductId);
    EXPECT_EQ(chip->FlashKB, std::optional<std::uint32_t>(64));
    EXPECT_EQ(chip->UniqueId, (std::vector<std::uint8_t>{0x33, 0xFF, 0xD6, 0x05, 0x41, 0x4E, 0x36, 0x30, 0x57, 0x19,
                                                          0x23, 0x43}));
    EXPECT_FALSE(ChipIdentityOfMission(*fields, notConnected, jobs::DownloadThroughIap.mission));
}

TEST(ProductionRecord, CommandsAndStepsAreNamedAsTheCommandLineNamesThem)
{
    // Missions have command-line names. Where none exists, as for ConnectIap, the mission's own
    // string is used.
    EXPECT_EQ(RecordCommandName(jobs::Stm32Program.mission), "write");
    EXPECT_EQ(RecordCommandName(jobs::LpcReadInfo.mission), "lpc-info");
    EXPECT_EQ(RecordCommandName(jobs::ConnectIap.mission), std::string(jobs::ConnectIap.mission));
    JobOutcome outcome;
    outcome.Connect = StepOutcome::Done;
    outcome.Erase = StepOutcome::Done;
    outcome.Write = StepOutcome::Failed;
    outcome.Stopped = true;
    // Only steps with an outcome are listed, in the order connect, erase, write, then stop. Three
    // set steps plus Stopped give four entries, and a default outcome gives none.
    const std::vector<RecordStep> steps = RecordStepsOf(outcome);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].Name + "=" + steps[0].Result, "connect=ok");
    EXPECT_EQ(steps[2].Name + "=" + steps[2].Result, "write=failed");
    EXPECT_EQ(steps[3].Name + "=" + steps[3].Result, "stop=stopped");
    EXPECT_TRUE(RecordStepsOf(JobOutcome{}).empty());
}

TEST(ProductionRecord, TheTimeIsLocalWithItsZoneAsDateTellsIt)
{
    // The zones cover UTC, a whole-hour offset, a half-hour offset and one with daylight-saving
    // rules.
    const char* zones[] = {"UTC0", "CST-8", "NST+3:30", "EST+5EDT,M3.2.0,M11.1.0"};
    const long long milliseconds[] = {0, 1797397509042, 1783000000999, 1781234567005};
    for (const char* zone : zones) {
        for (const long long ms : milliseconds) {
            ::setenv("TZ", zone, 1);
            ::tzset();
            const std::string ours = IsoLocalTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
            // GNU date's -d @seconds and %:z print the offset with a colon. The milliseconds are
            // added below, because date is given whole seconds only.
            std::string theirs = Shell("TZ='" + std::string(zone) + "' date -d @" + std::to_string(ms / 1000)
                                       + " +%Y-%m-%dT%H:%M:%S%:z")
                                     .output;
            theirs.pop_back();
            char fraction[8];
            std::snprintf(fraction, sizeof fraction, ".%03lld", ms % 1000);
            // Position 19 is just after "YYYY-MM-DDTHH:MM:SS". For example, 1797397509042 ms
            // inserts ".042" there.
            theirs.insert(19, fraction);
            EXPECT_EQ(ours, theirs) << zone << " " << ms;
        }
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST(FileSha256, MatchesOpenSslsCommandLineAcrossBufferSizes)
{
    TempFolder folder;
    // 55 is the longest input whose padding fits one 64-byte block. The sizes around 65536 and the
    // large odd size cover reads that end inside a buffer.
    for (const std::size_t size : {0u, 1u, 55u, 64u, 65535u, 65536u, 65537u, 200003u}) {
        const std::string file = folder.File("image" + std::to_string(size) + ".bin");
        // The seed follows the size, so each file has different bytes.
        WriteFile(file, testsupport::RandomBytes(size, static_cast<std::uint32_t>(size) + 7));
        // With -r, openssl prints the hex digest first, so its first 64 characters are the hash.
        const std::string openssl = Shell("openssl dgst -sha256 -r " + file).output;
        EXPECT_EQ(FileSha256(file), openssl.substr(0, 64)) << size;
    }
    try {
        FileSha256(folder.File("missing.hex"));
        FAIL() << "a missing file gave a digest";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("missing.hex"), std::string::npos) << error.what();
    }
}

// Eight processes append at once, records larger than a pipe's atomic size
// and a page; every line is one whole record of one process, none lost.
TEST(ProductionRecordFile, ProcessesAppendingAtOnceLeaveEveryRecordWholeOnItsLine)
{
    constexpr int Processes = 8;
    constexpr int RecordsEach = 40;
    TempFolder folder;
    const std::string path = folder.File("records.jsonl");
    // The children block reading this pipe. When the parent closes both of its ends, all of them
    // get end-of-file at once and start appending together.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char go = 0;
            [[maybe_unused]] const auto n = ::read(start[0], &go, 1);  // all start together
            // Exit 0 means every record was kept, 1 means Append reported a record as not kept,
            // and 2 means anything was thrown. _exit skips the test framework's teardown in the
            // child.
            int status = 0;
            try {
                ProductionRecordFile file(path);
                for (int r = 0; r < RecordsEach; ++r) {
                    ProductionRecord record = FailedStmRecord();
                    record.Port = "port" + std::to_string(p);
                    record.DurationMs = r;
                    // Each last line is 3000 to 8000 copies of the process's letter. That is
                    // larger than a pipe's atomic size and a page, so a torn or interleaved write
                    // would show.
                    record.LastLine = std::string(3000 + 1000 * (r % 6), static_cast<char>('a' + p));
                    if (file.Append(record))
                        status = 1;
                }
            } catch (...) {
                status = 2;
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every line must parse as strict UTF-8 JSON and carry the right letter and length for its
    // process and record. All (process, record) pairs must be present.
    EXPECT_EQ(Python(path, "seen = set(); bad = 0\n"
                           "for line in open(sys.argv[1], encoding='utf-8', errors='strict'):\n"
                           "    r = json.loads(line)\n"
                           "    p = int(r['port'][4:]); n = r['duration_ms']\n"
                           "    if r['last_line'] != chr(97 + p) * (3000 + 1000 * (n % 6)): bad += 1\n"
                           "    seen.add((p, n))\n"
                           "print(len(seen), bad)\n"),
              std::to_string(Processes * RecordsEach) + " 0\n");
    const std::string text = testsupport::ReadText(path);
    // The newline count matches the record count, so no record was split across lines or merged
    // with another.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), Processes * RecordsEach);
}

TEST(ProductionRecordFile, CreatedAsTheUmaskSaysAndAnExistingFileKeepsItsModeLinkAndLines)
{
    TempFolder folder;
    // With umask 027, a new file gets read and write for its owner and read for its group: 0640.
    const mode_t old = ::umask(027);
    {
        ProductionRecordFile file(folder.File("new.jsonl"));
        EXPECT_FALSE(file.Append(FailedStmRecord()));
    }
    ::umask(old);
    struct stat created {};
    ASSERT_EQ(::stat(folder.File("new.jsonl").c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, 0640u);

    // An existing file with its own mode, reached through a symlink, must keep the link, the mode
    // and its earlier line.
    WriteFile(folder.Path() / "kept.jsonl", "{\"earlier\":1}\n");
    ASSERT_EQ(::chmod(folder.File("kept.jsonl").c_str(), 0600), 0);
    fs::create_symlink("kept.jsonl", folder.Path() / "today.jsonl");
    {
        ProductionRecordFile file(folder.File("today.jsonl"));
        EXPECT_FALSE(file.Append(FailedStmRecord()));
    }
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "today.jsonl"));
    struct stat kept {};
    ASSERT_EQ(::stat(folder.File("kept.jsonl").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600u);
    EXPECT_EQ(testsupport::ReadText(folder.Path() / "kept.jsonl"),
              "{\"earlier\":1}\n" + ProductionRecordLine(FailedStmRecord()));
}

TEST(ProductionRecordFile, WhatIsNoRegularFileIsRefusedAtOnceWithItsPath)
{
    TempFolder folder;
    // A FIFO with no reader would block an open for reading or writing, so it must be refused
    // without being opened.
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);  // no reader: an open would wait for ever
    fs::create_directory(folder.Path() / "folder");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder.File("fifo"), "not a regular file"},  // with no reader
        {"/dev/null", "not a regular file"},
        {folder.File("folder"), "Is a directory"},
        {folder.File("no/such/folder.jsonl"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            ProductionRecordFile file(c.path);
            ADD_FAILURE() << c.path << " was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "record file " + c.path + ": " + c.reason);
        }
    }
}

// What jq makes of each line of a JSON Lines file: "ok" for a line it
// parses, "bad" for one it does not.
std::string JqPerLine(const std::string& path)
{
    // -R reads each line as a raw string. fromjson? yields nothing on a parse error, so "bad" is
    // printed in its place, and a parsed object prints "ok".
    return Shell("jq -R -r 'fromjson? // \"bad\" | if type == \"object\" then \"ok\" else . end' " + path).output;
}

// A disk that fills up (here the file size limit of a child process, as a
// full disk cuts a write short) and is freed again: the record that did not
// fit is taken back whole, told as not kept, and the records before and
// after it are whole lines that jq reads.
TEST(ProductionRecordFile, ARecordThatDoesNotFitIsTakenBackWholeAndTheNextOneIsKept)
{
    TempFolder folder;
    const std::string path = folder.File("records.jsonl");
    const std::string earlier = "{\"earlier\":1}\n";
    WriteFile(path, earlier);
    // One record line. It must be longer than the 300 bytes the limit allows, which is checked
    // below.
    const std::size_t size = ProductionRecordLine(FailedStmRecord()).size();
    const std::string seen = InChild([&] {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead
        // of killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(earlier.size() + 300), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ProductionRecordFile file(path);
        const auto full = file.Append(FailedStmRecord());
        // The size after the failed append shows whether the part that was written was taken back.
        const auto sizeThen = std::to_string(fs::file_size(path));
        limit.rlim_cur = RLIM_INFINITY;  // the disk freed
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto freed = file.Append(FailedStmRecord());
        // Each Append's message, or "written" when it returned none.
        return full.value_or("written") + "\n" + sizeThen + "\n" + freed.value_or("written") + "\n";
    });
    ASSERT_GT(size, 300u);
    EXPECT_EQ(seen, "record file " + path + ": File too large (the record was not kept)\n"
                        + std::to_string(earlier.size()) + "\nwritten\n");
    // The file holds the earlier line and exactly one record: the one that did not fit left
    // nothing behind.
    EXPECT_EQ(testsupport::ReadText(path), earlier + ProductionRecordLine(FailedStmRecord()));
    EXPECT_EQ(JqPerLine(path), "ok\nok\n");
}

// A file left ending in a part of a line (a writer that crashed, or one
// that does not take the lock): the next record starts a line of its own.
TEST(ProductionRecordFile, ARecordStartsItsOwnLineWhateverTheFileEndsIn)
{
    TempFolder folder;
    const std::string path = folder.File("records.jsonl");
    const std::string record = ProductionRecordLine(FailedStmRecord());
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"", record},
        {"{\"whole\":1}\n", "{\"whole\":1}\n" + record},
        {"{\"cut\":", "{\"cut\":\n" + record},
    };
    for (const auto& c : cases) {
        WriteFile(path, c.before);
        ProductionRecordFile file(path);
        EXPECT_FALSE(file.Append(FailedStmRecord()));
        EXPECT_EQ(testsupport::ReadText(path), c.after) << c.before;
    }
    // After the loop the file holds the last case: the cut part, then one record.
    EXPECT_EQ(JqPerLine(path), "bad\nok\n") << "only the part left before is no record";
}

// Rotated while a run holds the file open: moved away, or removed, the next
// record goes to a file at the path, never after the moved file's last
// line or into a file that no longer has a name. When the path cannot be
// made again the file is lost, and Append says so by throwing.
TEST(ProductionRecordFile, AFileMovedOrRemovedIsOpenedAgainAtItsPath)
{
    TempFolder folder;
    const std::string path = folder.File("line/records.jsonl");
    fs::create_directory(folder.Path() / "line");
    // One record file is kept open across the rename and removal below.
    ProductionRecordFile file(path);
    ProductionRecord record = FailedStmRecord();
    // A different duration makes each record's line distinct, so the file each one reached can be
    // told apart.
    const auto append = [&](std::int64_t n) {
        record.DurationMs = n;
        EXPECT_FALSE(file.Append(record)) << n;
        return ProductionRecordLine(record);
    };
    const std::string first = append(1);
    fs::rename(path, folder.File("line/records.jsonl.1"));
    const std::string second = append(2);
    EXPECT_EQ(testsupport::ReadText(folder.File("line/records.jsonl.1")), first);
    EXPECT_EQ(testsupport::ReadText(path), second);

    // Removed: the removed file is still open here and must get nothing.
    const int removed = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(removed, 0);
    fs::remove(path);
    const std::string third = append(3);
    EXPECT_EQ(testsupport::ReadText(path), third);
    struct stat gone {};
    ASSERT_EQ(::fstat(removed, &gone), 0);
    // It holds only the second record: the third went to the new file at the path.
    EXPECT_EQ(gone.st_size, static_cast<off_t>(second.size()));
    ::close(removed);

    // With the folder gone, the file cannot be made again at its path, so Append must throw
    // RecordFileLost.
    fs::remove_all(folder.Path() / "line");
    try {
        file.Append(record);
        ADD_FAILURE() << "a record went to a file that has no name";
    } catch (const RecordFileLost& lost) {
        EXPECT_EQ(std::string(lost.what()), "record file " + path
                                                 + ": No such file or directory (the file was moved or removed and "
                                                   "cannot be made again)");
    }
}

// A path that is no UTF-8 (a name in another encoding) keeps its bytes
// beside the readable text: printf '%b' of what jq reads gives them back.
TEST(ProductionRecord, AnImagePathKeepsItsBytes)
{
    // The names include literal backslash sequences, so path_escaped must escape the backslash
    // itself; otherwise printf '%b' would turn "\n" or "\x41" into other bytes.
    const std::string paths[] = {"/srv/caf\xE9\\n.hex", "/srv/\xD6\xD0\xCE\xC4 \\x41.s19", "/srv/plain.hex"};
    TempFolder folder;
    for (const std::string& path : paths) {
        ProductionRecord record = FailedStmRecord();
        record.ImagePath = path;
        WriteFile(folder.Path() / "r.jsonl", ProductionRecordLine(record));
        // jq prints "null" when the field is absent.
        const std::string escaped = Shell("jq -r '.image.path_escaped' " + folder.File("r.jsonl")).output;
        // A path that is valid UTF-8 has no path_escaped field; the plain path field holds it all.
        if (IsValidUtf8(path)) {
            EXPECT_EQ(escaped, "null\n") << "the text says it all";
            continue;
        }
        // jq's trailing newline is dropped so printf sees only the escaped text.
        WriteFile(folder.Path() / "escaped.txt", escaped.substr(0, escaped.size() - 1));
        // printf '%b' turns the escapes back into bytes, which must equal the original path.
        const ShellResult bytes = Shell("printf '%b' \"$(cat " + folder.File("escaped.txt") + ")\" > "
                                        + folder.File("bytes"));
        ASSERT_EQ(bytes.status, 0) << bytes.output;
        EXPECT_EQ(testsupport::ReadText(folder.Path() / "bytes"), path);
    }
}

}  // namespace
}  // namespace brimvo
