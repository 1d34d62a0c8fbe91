// brimvo-cli against the simulated LPC2000 boot ROM on a pseudo-terminal:
// identify, write and the RAM test, whose program runs on an ARM7 model of
// the part.

#include "CliProcess.h"

#include "IspPtyServer.h"
#include "IspTarget.h"
#include "Lpc2000Model.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace clitest {
namespace {

using namespace testsupport;

// The last line a completed job prints; both the lpc-info and the lpc-write runs must end with it.
const std::string kComplete = "Brimvo:Mission Complete,Anything Ok!!!";

class CliLpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // srec_cat must be installed because the write step uses it to turn the binary into Intel
        // hex. The server is started so SlavePath names a live pseudo-terminal before any run.
        ASSERT_EQ(access("/usr/bin/srec_cat", X_OK), 0) << "srec_cat is not installed (scripts/bootstrap installs it)";
        server.Start();
    }

    std::vector<std::string> Args(std::vector<std::string> more) const
    {
        // Every run gets the pseudo-terminal, a settings file inside the temporary folder, English
        // messages, a 14746 kHz crystal and 115200 baud.
        std::vector<std::string> args = {"--port", server.SlavePath(), "--settings", dir.File("brimvoConfig.ini"),
                                         "--lang", "en", "--crystal", "14746", "-b", "115200"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    TempFolder dir;
    lpc2000sim::IspPtyServer server{lpc2000sim::IspTarget(*lpc2000sim::FindPart("LPC2129"))};
};

TEST_F(CliLpcTest, InfoThenWriteThenTheRamTest)
{
    CliResult run = RunCli(Args({"lpc-info"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), kComplete);

    // 9000 random bytes from seed 9, written as a binary and then converted to Intel hex.
    const Bytes data = RandomBytes(9000, 9);
    WriteFile(dir.File("image.bin"), data);
    const ShellResult made = Shell("srec_cat " + dir.File("image.bin") + " -binary -o " + dir.File("image.hex") + " -intel");
    ASSERT_EQ(made.status, 0) << made.output;
    run = RunCli(Args({"lpc-write", dir.File("image.hex"), "--erase-all"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), kComplete);
    // The boot ROM takes the program only when its eight vectors add up to
    // 0: the sixth is written so.
    Bytes expected = data;
    // Adds the seven vector words other than word 5, each built little-endian from four bytes.
    std::uint32_t sum = 0;
    for (std::size_t word = 0; word < 8; ++word)
        if (word != 5)
            sum += static_cast<std::uint32_t>(data[4 * word] | data[4 * word + 1] << 8 | data[4 * word + 2] << 16
                                              | data[4 * word + 3] << 24);
    for (std::size_t k = 0; k < 4; ++k)
        expected[20 + k] = static_cast<std::uint8_t>((0u - sum) >> (8 * k));
    // WithTarget runs the lambda on the simulated part and returns its result; here that is the
    // part's memory from address 0.
    EXPECT_EQ(server.WithTarget([&](lpc2000sim::IspTarget& t) { return t.Peek(0, data.size()); }), expected);
    // The value given with --crystal reached the target as the text "14746".
    EXPECT_EQ(server.WithTarget([](lpc2000sim::IspTarget& t) { return t.Crystal(); }), "14746");

    // With the ARM7 model set as the program runner, the program the RAM test loads actually runs
    // on the model.
    server.WithTarget([](lpc2000sim::IspTarget& t) { t.SetProgramRunner(chipmodel::ModelProgramRunner()); });
    run = RunCli(Args({"lpc-ramtest"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), "RAM OK");
}

TEST_F(CliLpcTest, ARamWithAStuckBitFails)
{
    server.WithTarget([](lpc2000sim::IspTarget& t) {
        // The model is given one stuck RAM bit, so the RAM test's program meets a fault.
        t.SetProgramRunner(chipmodel::ModelProgramRunner(chipmodel::StuckBit{0x40001000, 3, true}));
    });
    const CliResult run = RunCli(Args({"lpc-ramtest"}));
    // A failed RAM test exits with status 1 and never prints "RAM OK".
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("RAM OK"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace clitest
