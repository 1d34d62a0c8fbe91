// lpc21isp, an independent ISP client, against the simulated LPC2000 boot
// ROM: if both read NXP's ISP description the same way, it identifies the
// part, erases, writes, verifies and starts it. A pseudo-terminal has no
// reset lines, so lpc21isp runs without -control.

#include "IspTarget.h"
#include "IspPtyServer.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <unistd.h>

namespace lpc2000sim {
namespace {

using namespace testsupport;

std::uint32_t WordAt(const Bytes& bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16
           | std::uint32_t{bytes[at + 3]} << 24;
}

class Lpc21ispTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"/usr/bin/lpc21isp", "/usr/bin/srec_cat"})
            if (access(tool, X_OK) != 0)
                GTEST_SKIP() << tool << " is not installed";
    }

    // Serves the part and writes an Intel HEX file of count random bytes
    // from address 0 made by srec_cat; returns the bytes.
    Bytes Prepare(const std::string& part, std::size_t count)
    {
        server = std::make_unique<IspPtyServer>(IspTarget(*FindPart(part)));
        server->Start();
        const Bytes image = RandomBytes(count, static_cast<std::uint32_t>(count));
        WriteFile(dir.File("image.bin"), image);
        const ShellResult made = Shell("srec_cat " + dir.File("image.bin") + " -binary -o " + dir.File("image.hex")
                                       + " -intel");
        EXPECT_EQ(made.status, 0) << made.output;
        return image;
    }

    ShellResult Lpc21isp(const std::string& options)
    {
        return Shell("timeout 120 /usr/bin/lpc21isp " + options + " " + dir.File("image.hex") + " "
                     + server->SlavePath() + " 115200 12000");
    }

    Bytes Flash(std::size_t count)
    {
        return server->WithTarget([&](IspTarget& t) { return t.Peek(0, count); });
    }

    TempFolder dir;
    std::unique_ptr<IspPtyServer> server;
};

// Sizes that end inside the first, a middle and (for the smallest part) the
// last sector of each sector layout.
struct Case {
    const char* part;
    std::size_t bytes;
};

class Lpc21ispWrites : public Lpc21ispTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Lpc21ispWrites, WritesAndVerifiesTheImage)
{
    const Case c = GetParam();
    Bytes image = Prepare(c.part, c.bytes);
    const ShellResult run = Lpc21isp("-verify -hex");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Verified correct"), std::string::npos) << run.output;

    // lpc21isp writes the vector checksum itself: the eight vectors sum to 0.
    const Bytes flash = Flash(c.bytes);
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < 32; at += 4)
        sum += WordAt(flash, at);
    EXPECT_EQ(sum, 0u);
    std::copy_n(flash.begin() + 0x14, 4, image.begin() + 0x14);
    EXPECT_EQ(flash, image);
    EXPECT_EQ(server->WithTarget([](IspTarget& t) { return t.GoAddress(); }), 0u);
}

INSTANTIATE_TEST_SUITE_P(Parts, Lpc21ispWrites,
                         ::testing::Values(Case{"LPC2103", 32768}, Case{"LPC2106", 70001}, Case{"LPC2129", 0x30001},
                                           Case{"LPC2138", 0x9005}, Case{"LPC2368", 0x7DF03}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.part) + "_" + std::to_string(p.param.bytes);
                         });

TEST_F(Lpc21ispTest, WipeErasesEverySector)
{
    Prepare("LPC2138", 5000);
    server->WithTarget([](IspTarget& t) {
        const Bytes old(4096, 0x00);
        t.Poke(t.ChipPart().SectorStart(26), old);
    });
    const ShellResult run = Lpc21isp("-wipe -hex");
    ASSERT_EQ(run.status, 0) << run.output;
    server->WithTarget([](IspTarget& t) {
        for (std::size_t s = 0; s < t.ChipPart().sectorBytes.size(); ++s)
            EXPECT_GE(t.EraseCount(s), 1) << "sector " << s;
        EXPECT_EQ(t.Peek(t.ChipPart().SectorStart(26), 4096), Bytes(4096, 0xFF));
    });
}

TEST_F(Lpc21ispTest, ReportsARefusedCopy)
{
    Prepare("LPC2129", 9000);
    server->WithTarget([](IspTarget& t) { t.Fault().refusals.push_back({'C', 2, kSectorNotPrepared}); });
    const ShellResult run = Lpc21isp("-hex");
    EXPECT_NE(run.status, 0) << run.output;
}

TEST_F(Lpc21ispTest, RecoversFromAChecksumTheChipRefused)
{
    const Bytes image = Prepare("LPC2129", 4096);
    server->WithTarget([](IspTarget& t) { t.Fault().resendChecksum = 2; });
    const ShellResult run = Lpc21isp("-hex -donotstart");
    ASSERT_EQ(run.status, 0) << run.output;
    const Bytes flash = Flash(4096);
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 0x14, image.begin()));
    EXPECT_TRUE(std::equal(flash.begin() + 0x18, flash.end(), image.begin() + 0x18));
    EXPECT_FALSE(server->WithTarget([](IspTarget& t) { return t.GoAddress(); }).has_value());
}

}  // namespace
}  // namespace lpc2000sim
