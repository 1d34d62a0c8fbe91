// The simulated LPC2000 boot ROM in-process: synchronisation, echo, the
// command lock, sector numbers of the user flash, and the UU-encoded data of
// W and R with their checksums.

#include "IspTarget.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace lpc2000sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

class IspTargetTest : public ::testing::Test {
protected:
    explicit IspTargetTest(const char* part = "LPC2129") : chip(*FindPart(part)) {}

    std::string Send(std::string_view text)
    {
        return Text(chip.Feed(Bytes(text.begin(), text.end())));
    }
    void Synchronise()
    {
        ASSERT_EQ(Send("?"), "Synchronized\r\n");
        ASSERT_EQ(Send("Synchronized\r\n"), "Synchronized\r\nOK\r\n");
        ASSERT_EQ(Send("12000\r\n"), "12000\r\nOK\r\n");
        ASSERT_EQ(Send("A 0\r\n"), "A 0\r\n0\r\n");
    }

    IspTarget chip;
};

TEST_F(IspTargetTest, SynchronisesAndEchoesUntilEchoIsTurnedOff)
{
    EXPECT_EQ(Send("x\r\n"), "");  // nothing but '?' is heard before the autobaud
    ASSERT_EQ(Send("?"), "Synchronized\r\n");
    EXPECT_EQ(Send("Synchronized\r\n"), "Synchronized\r\nOK\r\n");
    EXPECT_EQ(Send("14746\r\n"), "14746\r\nOK\r\n");
    EXPECT_EQ(chip.Crystal(), "14746");
    EXPECT_EQ(Send("?"), "?");  // synchronised: echoed like any character
    EXPECT_EQ(Send("\r\nJ\r\n"), "\r\n1\r\nJ\r\n0\r\n33685267\r\n");
    EXPECT_EQ(Send("K\r\n"), "K\r\n0\r\n63\r\n1\r\n");
    EXPECT_EQ(Send("A 0\r\n"), "A 0\r\n0\r\n");
    EXPECT_EQ(Send("J\r\n"), "0\r\n33685267\r\n");
    chip.Reset();
    EXPECT_EQ(Send("J\r\n"), "");
}

TEST_F(IspTargetTest, AnswersWithReturnCodes)
{
    Synchronise();
    struct Step {
        const char* command;
        const char* answer;
    };
    // LPC2129: 17 user sectors; the boot block (sector 17) is not one of them.
    const Step steps[] = {
        {"E 0 0\r\n", "15\r\n"},          // locked
        {"G 0 A\r\n", "15\r\n"},
        {"C 0 1073742336 4096\r\n", "15\r\n"},
        {"U 12345\r\n", "16\r\n"},
        {"U 23130\r\n", "0\r\n"},
        {"P 0 17\r\n", "7\r\n"},
        {"P 3 2\r\n", "12\r\n"},
        {"P 0 16\r\n", "0\r\n"},
        {"E 0 16\r\n", "0\r\n"},
        {"E 0 0\r\n", "9\r\n"},           // the erase protected everything again
        {"W 1073742337 4\r\n", "13\r\n"},
        {"W 1073742336 6\r\n", "6\r\n"},
        {"W 1073741824 4\r\n", "14\r\n"},  // the boot ROM's own RAM
        {"C 256 1073742336 100\r\n", "6\r\n"},
        {"C 100 1073742336 256\r\n", "3\r\n"},
        {"C 0 1073742336 256\r\n", "9\r\n"},
        {"C 253952 1073742336 4096\r\n", "5\r\n"},
        {"R 1 4\r\n", "13\r\n"},
        {"M 0 1073742336 4\r\n", "10\r\n0\r\n"},
        {"Z\r\n", "1\r\n"},
        {"P x 2\r\n", "12\r\n"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Send(step.command), step.answer) << step.command;
}

TEST_F(IspTargetTest, WritesRamCopiesToFlashAndReadsItBack)
{
    Synchronise();
    Bytes data(4096);
    std::iota(data.begin(), data.end(), std::uint8_t{7});
    ASSERT_EQ(Send("W 1073742336 4096\r\n"), "0\r\n");
    // Groups of 20 lines, each followed by its sum; the first group is sent
    // with a wrong sum, refused, and sent again.
    bool refused = false;
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t end = std::min<std::size_t>(at + 20 * 45, data.size());
        std::uint32_t sum = 0;
        for (std::size_t line = at; line < end; line += 45) {
            const std::size_t n = std::min<std::size_t>(45, end - line);
            ASSERT_EQ(Send(UuEncode(std::span(data).subspan(line, n)) + "\r\n"), "");
            sum = std::accumulate(data.begin() + static_cast<long>(line), data.begin() + static_cast<long>(line + n), sum);
        }
        if (!refused) {
            ASSERT_EQ(Send(std::to_string(sum + 1) + "\r\n"), "RESEND\r\n");
            refused = true;
            continue;
        }
        ASSERT_EQ(Send(std::to_string(sum) + "\r\n"), "OK\r\n");
        at = end;
    }
    EXPECT_EQ(chip.Peek(0x40000200, 4096), data);
    ASSERT_EQ(Send("U 23130\r\nP 1 1\r\n"), "0\r\n0\r\n");
    chip.Poke(0x2000, Bytes{0xF0});  // flash bits only go from 1 to 0
    ASSERT_EQ(Send("C 8192 1073742336 4096\r\n"), "0\r\n");
    Bytes expected = data;
    expected[0] &= 0xF0;
    EXPECT_EQ(chip.Peek(0x2000, 4096), expected);
    EXPECT_EQ(Send("M 8192 1073742336 4096\r\n"), "10\r\n0\r\n");

    // R: 20 lines, then the sum, then the host's OK.
    const std::string read = Send("R 8196 900\r\n");
    ASSERT_EQ(read.substr(0, 3), "0\r\n");
    std::string lineText = read.substr(3, read.find("\r\n", 3) - 3);
    EXPECT_EQ(UuDecode(lineText), Bytes(expected.begin() + 4, expected.begin() + 49));
    const std::uint32_t readSum = std::accumulate(expected.begin() + 4, expected.begin() + 904, 0u);
    EXPECT_TRUE(read.ends_with("\r\n" + std::to_string(readSum) + "\r\n")) << read;
    EXPECT_EQ(Send("OK\r\n"), "");
    EXPECT_EQ(chip.CurrentState(), IspTarget::State::Command);
}

TEST(UuCoding, MatchesTheTraditionalLineFormat)
{
    struct Case {
        Bytes bytes;
        std::string line;
    };
    const Case cases[] = {
        {{'C', 'a', 't'}, "#0V%T"},
        {{0x00}, "!````"},
        {{0xFF, 0xFF}, "\"__\\`"},
        {Bytes(45, 0), "M" + std::string(60, '`')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UuEncode(c.bytes), c.line);
        EXPECT_EQ(UuDecode(c.line), c.bytes) << c.line;
    }
    EXPECT_FALSE(UuDecode("M````").has_value());  // shorter than its count says
}

}  // namespace
}  // namespace lpc2000sim
