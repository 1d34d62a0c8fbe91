// Serial numbers under a production line's abuse: several brimvo-cli
// processes (one of them driving several ports from threads) share one
// settings file, and each is stopped, terminated or killed at a random
// moment of its chips' lives (connect, the lock, erase, write). After each
// round every chip's flash is read back. No number may be on two chips, no
// number may be counted as used without the chip holding it, and every
// number that went missing must have been said (void or skipped) unless
// the process that took it was killed. Seeded; BRIMVO_STRESS_ROUNDS runs
// it longer (bench/serial_number_stress runs it so and prints the figures).

#include "CliProcess.h"

#include "Bootloader.h"
#include "PrivateProfile.h"
#include "PtyServer.h"
#include "SerialNumbers.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <thread>

namespace clitest {
namespace {

using namespace testsupport;
using stm32sim::kFlashBase;

constexpr std::uint32_t NumberAddress = kFlashBase + 0x10;
constexpr std::uint32_t FirstNumber = 0x100;

std::uint32_t NumberOf(const Bytes& four)
{
    return four[0] | four[1] << 8 | four[2] << 16 | static_cast<std::uint32_t>(four[3]) << 24;
}

// Numbers a text names in lines that match pattern (first group).
std::vector<std::uint32_t> NumbersSaid(const std::string& text, const std::regex& pattern)
{
    std::vector<std::uint32_t> numbers;
    for (std::sregex_iterator i(text.begin(), text.end(), pattern), end; i != end; ++i)
        if (const auto number = brimvo::ReadSerialNumberText((*i)[1].str()))
            numbers.push_back(*number);
    return numbers;
}

struct Figures {
    int rounds = 0;
    int processes = 0;
    int stopped = 0;  // SIGINT or SIGTERM
    int killed = 0;
    int chipsWithNumber = 0;
    int used = 0;
    int voided = 0;
    int skipped = 0;
    int lostToKills = 0;
};

TEST(SerialNumberStress, NoNumberOnTwoChipsWhateverIsStoppedOrKilled)
{
    ASSERT_EQ(access("/usr/bin/srec_cat", X_OK), 0) << "srec_cat is not installed (scripts/bootstrap installs it)";
    const char* roundsText = std::getenv("BRIMVO_STRESS_ROUNDS");
    const int rounds = roundsText != nullptr ? std::atoi(roundsText) : 8;
    std::mt19937 random(20261216);
    TempFolder dir;
    const std::string settings = dir.File("brimvoConfig.ini");
    WriteFile(settings, "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000010\nmedLength=4\nmedInit=0x100\n"
                        "medIncLen=1\n");
    WriteFile(dir.File("app.bin"), RandomBytes(6 * 1024, 31));
    const ShellResult made = Shell("srec_cat " + dir.File("app.bin") + " -binary -offset " + std::to_string(kFlashBase)
                                   + " -o " + dir.File("app.hex") + " -intel");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string hex = dir.File("app.hex");

    constexpr std::size_t Fixtures = 4;
    std::vector<std::unique_ptr<stm32sim::PtyServer>> chips;
    for (std::size_t i = 0; i < Fixtures; ++i) {
        chips.push_back(std::make_unique<stm32sim::PtyServer>(
            stm32sim::Bootloader(), stm32sim::PtyServerOptions{.pace = true, .bitsPerByte = 11}));
        chips.back()->Start();
    }
    const auto flashNumber = [&](std::size_t i) {
        return chips[i]->WithBootloader([](stm32sim::Bootloader& b) { return b.Memory().Peek(NumberAddress, 4); });
    };

    const std::regex voidLine(R"(AutoIncrement: number (0x[0-9A-Fa-f]+) void)");
    const std::regex skippedLine(R"(AutoIncrement: number (\S+) not used and skipped)");
    const std::regex usedRecord(R"re("serial_number":\{"value":"(0x[0-9A-F]+)"[^}]*"void":false\})re");
    std::map<std::uint32_t, int> onChips;  // number: chips holding it
    std::set<std::uint32_t> said;
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        // A new chip in every fixture.
        for (auto& chip : chips)
            chip->WithBootloader([](stm32sim::Bootloader& b) { b.Memory().Poke(NumberAddress, Bytes(4, 0xFF)); });
        // Fixtures 0 and 1 in one process (two threads), 2 and 3 one each.
        const std::vector<std::vector<std::size_t>> groups = {{0, 1}, {2}, {3}};
        std::vector<std::unique_ptr<CliProcess>> runs;
        std::vector<std::string> records;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            records.push_back(dir.File("r" + std::to_string(round) + "-" + std::to_string(g) + ".jsonl"));
            std::vector<std::string> args = {"--settings", settings, "--lang", "en", "-q", "-b", "115200", "write", hex,
                                             "--serial", "--record", records.back(), "--connect-timeout", "2"};
            for (const std::size_t fixture : groups[g]) {
                args.push_back("-p");
                args.push_back(chips[fixture]->SlavePath());
            }
            runs.push_back(std::make_unique<CliProcess>(args));
        }
        std::vector<int> signals(runs.size(), 0);
        for (std::size_t g = 0; g < runs.size(); ++g) {
            const int choice = static_cast<int>(random() % 6);
            signals[g] = choice == 0 ? SIGINT : choice == 1 ? SIGTERM : choice == 2 ? SIGKILL : 0;
        }
        // Each process's fate at its own moment.
        std::vector<std::pair<int, std::size_t>> moments;
        for (std::size_t g = 0; g < runs.size(); ++g)
            if (signals[g] != 0)
                moments.emplace_back(static_cast<int>(random() % 900), g);
        std::sort(moments.begin(), moments.end());
        int slept = 0;
        for (const auto& [at, g] : moments) {
            std::this_thread::sleep_for(std::chrono::milliseconds(at - slept));
            slept = at;
            runs[g]->Signal(signals[g]);
        }
        for (std::size_t g = 0; g < runs.size(); ++g) {
            runs[g]->Wait(std::chrono::seconds(60));
            ++figures.processes;
            if (signals[g] == SIGKILL) {
                ++figures.killed;
            } else if (signals[g] != 0) {
                ++figures.stopped;
            }
            const std::string out = runs[g]->Out();
            for (const std::uint32_t number : NumbersSaid(out, voidLine)) {
                said.insert(number);
                ++figures.voided;
            }
            for (const std::uint32_t number : NumbersSaid(out, skippedLine)) {
                said.insert(number);
                ++figures.skipped;
            }
        }
        // Every chip read back: a number counted as used is on the chip of
        // its port.
        std::map<std::string, std::uint32_t> numberOnPort;
        for (std::size_t i = 0; i < Fixtures; ++i) {
            const Bytes four = flashNumber(i);
            if (four == Bytes(4, 0xFF))
                continue;
            const std::uint32_t number = NumberOf(four);
            ++onChips[number];
            ++figures.chipsWithNumber;
            numberOnPort[chips[i]->SlavePath().substr(5)] = number;
        }
        for (const std::string& record : records) {
            const std::string text = std::filesystem::exists(record) ? ReadText(record) : std::string();
            for (const std::string& line : Lines(text)) {
                std::smatch used;
                if (!std::regex_search(line, used, usedRecord) || line.find("\"done\":true") == std::string::npos)
                    continue;
                ++figures.used;
                const auto number = brimvo::ReadSerialNumberText(used[1].str());
                bool onItsChip = false;
                for (const auto& [port, held] : numberOnPort)
                    onItsChip = onItsChip || (line.find("\"port\":\"" + port + "\"") != std::string::npos && held == number);
                EXPECT_TRUE(onItsChip) << "counted without its chip: " << line;
            }
        }
        ++figures.rounds;
    }

    for (const auto& [number, chipCount] : onChips)
        EXPECT_EQ(chipCount, 1) << "0x" << std::hex << number << " is on " << std::dec << chipCount << " chips";
    const std::uint32_t next =
        brimvo::ReadSerialNumberText(brimvo::ReadSerialNoSettings(brimvo::PrivateProfile(settings)).medInit).value_or(0);
    for (std::uint32_t number = FirstNumber; number < next; ++number)
        if (onChips.count(number) == 0 && said.count(number) == 0)
            ++figures.lostToKills;
    // A process killed outright cannot say anything; each may lose the
    // number of each of its ports.
    EXPECT_LE(figures.lostToKills, figures.killed * 2) << "numbers lost without a word";
    std::printf("rounds %d, processes %d (stopped %d, killed %d), chips holding a number %d, used %d, void %d, "
                "skipped %d, lost to kills %d, numbers taken %u, on two chips %d\n",
                figures.rounds, figures.processes, figures.stopped, figures.killed, figures.chipsWithNumber,
                figures.used, figures.voided, figures.skipped, figures.lostToKills, next - FirstNumber,
                static_cast<int>(std::count_if(onChips.begin(), onChips.end(), [](const auto& n) { return n.second > 1; })));
}

}  // namespace
}  // namespace clitest
