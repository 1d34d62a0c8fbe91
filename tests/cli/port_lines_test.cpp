// The output of several ports at once: threads of different ports writing
// at the same time never mix within a line, in a pipe no progress shows, and
// on a terminal (a pseudo-terminal read through a small screen model) the
// progress block is redrawn in place and leaves only the result lines.
// Then the summary per port and the run's exit status.

#include "PortLines.h"

#include "CliRun.h"

#include "PtyPair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace brimvo::cli {
namespace {

using testsupport::PtyPair;

// Reads a descriptor on a thread of its own until told to stop and the
// descriptor has been quiet for a moment (so that a writer never blocks).
class Drain {
public:
    explicit Drain(int fd)
        : thread_([this, fd] {
              char buffer[65536];
              for (;;) {
                  pollfd p{fd, POLLIN, 0};
                  const int ready = ::poll(&p, 1, 100);
                  if (ready == 1 && (p.revents & POLLIN) != 0) {
                      const ssize_t n = ::read(fd, buffer, sizeof buffer);
                      if (n <= 0)
                          return;
                      bytes_.append(buffer, static_cast<std::size_t>(n));
                  } else if (ready == 1 || stop_) {
                      return;
                  }
              }
          })
    {
    }
    std::string Finish()
    {
        stop_ = true;
        thread_.join();
        return bytes_;
    }

private:
    std::atomic<bool> stop_{false};
    std::string bytes_;
    std::thread thread_;
};

// The screen a terminal shows for what was written to it: printable bytes,
// CR, LF, and the three controls the block uses (cursor up, erase line,
// erase below). Lines scrolled off stay in the list.
std::vector<std::string> Screen(const std::string& bytes)
{
    std::vector<std::string> lines(1);
    std::size_t row = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            ++row;
            if (row == lines.size())
                lines.emplace_back();
        } else if (c == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])))
                ++end;
            const std::string number = bytes.substr(i + 2, end - i - 2);
            const char command = end < bytes.size() ? bytes[end] : '?';
            if (command == 'A')
                row -= std::min(row, static_cast<std::size_t>(number.empty() ? 1 : std::stoul(number)));
            else if (command == 'K')
                lines[row].resize(std::min(lines[row].size(), column));
            else if (command == 'J') {
                lines[row].resize(std::min(lines[row].size(), column));
                lines.resize(row + 1);
            } else
                ADD_FAILURE() << "unexpected control " << command;
            i = end;
        } else {
            std::string& line = lines[row];
            if (line.size() <= column)
                line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

struct Terminal {
    explicit Terminal(unsigned short columns, unsigned short rows = 40)
    {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        ::ioctl(pty.Master(), TIOCSWINSZ, &size);
        slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Terminal() { ::close(slave); }
    PtyPair pty;
    int slave = -1;
};

// Port p's line n: its own letter at a length that varies beyond a pipe's
// atomic size, and a carriage return of the engine's that must not reach
// the output.
std::string Payload(std::size_t p, int n)
{
    return "line " + std::to_string(n) + " \r" + std::string(static_cast<std::size_t>(10 + (n * 997) % 6000), char('a' + p));
}

TEST(PortLines, LinesOfPortsWrittenAtOnceNeverMixAndAPipeGetsNoProgress)
{
    constexpr std::size_t Ports = 4;
    constexpr int LinesEach = 300;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    Drain drain(pipeFds[0]);
    {
        PortLines lines({"ttyUSB0", "ttyUSB1", "/dev/serial/by-id/usb-FTDI_A5-if00-port0", "pts/7"}, pipeFds[1],
                        pipeFds[1], false);
        std::vector<std::thread> threads;
        for (std::size_t p = 0; p < Ports; ++p) {
            threads.emplace_back([&lines, p] {
                for (int n = 0; n < LinesEach; ++n) {
                    lines.Progress(p, n % 101, "Writing");
                    lines.Line(p, Payload(p, n));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_FALSE(lines.OutputFailed());
    }
    ::close(pipeFds[1]);
    const std::string out = drain.Finish();
    ::close(pipeFds[0]);

    const std::vector<std::string> names = {"ttyUSB0", "ttyUSB1", "/dev/serial/by-id/usb-FTDI_A5-if00-port0", "pts/7"};
    std::vector<int> next(Ports, 0);
    std::size_t start = 0;
    std::size_t count = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the output ends inside a line";
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        ++count;
        bool matched = false;
        for (std::size_t p = 0; p < Ports && !matched; ++p) {
            if (line.rfind(names[p] + ": ", 0) != 0)
                continue;
            std::string expected = Payload(p, next[p]++);
            expected.erase(expected.find('\r'), 1);
            ASSERT_EQ(line, names[p] + ": " + expected) << "line " << count;
            matched = true;
        }
        ASSERT_TRUE(matched) << "a line of no port: " << line.substr(0, 60);
    }
    EXPECT_EQ(count, Ports * LinesEach);
    EXPECT_EQ(out.find('\033'), std::string::npos);
}

TEST(PortLines, OnATerminalTheBlockIsRedrawnInPlaceAndLeavesOnlyTheResultLines)
{
    Terminal terminal(48);
    Drain drain(terminal.pty.Master());
    {
        PortLines lines({"ttyUSB0", "pts/12"}, terminal.slave, terminal.slave, true);
        lines.Progress(0, 10, "Erase Ok");
        lines.Progress(1, 0, "Connecting");
        lines.Line(0, "Erase Ok,0.2s");
        lines.Progress(0, 50, "Writing 32KB of a rather long image name that does not fit");
        lines.Progress(1, 100, "写入成功");
        lines.Progress(1, 100, "写入成功");  // unchanged: not drawn again
        lines.Line(1, "Write 64KB Ok,7.1s\nVerify Ok");
        WriteSummary(lines, {{"ttyUSB0", true, "", 1, 0, 1, false, {"0x00000105"}},
                             {"pts/12", true, "", 1, 1, 0, false, {"0x00000106"}}});
    }
    const std::string bytes = drain.Finish();
    EXPECT_EQ(Screen(bytes), (std::vector<std::string>{
                                 "ttyUSB0: Erase Ok,0.2s",
                                 "pts/12: Write 64KB Ok,7.1s",
                                 "pts/12: Verify Ok",
                                 "ttyUSB0: chips done: 0, failed: 1, serial numbers: 0x00000105",
                                 "pts/12: chips done: 1, failed: 0, serial numbers: 0x00000106",
                             }));

    // Just before the second port's lines, the block showed both ports,
    // each cut to the terminal's width less one column.
    const std::size_t beforeLines = bytes.find("pts/12: Write");
    ASSERT_NE(beforeLines, std::string::npos);
    std::string upToThere = bytes.substr(0, beforeLines);
    upToThere.resize(upToThere.rfind("\033["));  // the block's erasure before the line
    const std::vector<std::string> shown = Screen(upToThere);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "ttyUSB0: Erase Ok,0.2s");
    EXPECT_EQ(shown[1], "ttyUSB0 [##########          ]  50% Writing 32K");
    EXPECT_EQ(shown[2], "pts/12  [####################] 100% 写入成功");
    // The same progress again was not drawn again.
    EXPECT_EQ(upToThere.find("写入成功", upToThere.find("写入成功") + 1), std::string::npos);
}

TEST(PortLines, ThreadsOnATerminalLeaveEveryResultLineWholeAndNoBlockBehind)
{
    constexpr std::size_t Ports = 4;
    constexpr int LinesEach = 60;
    Terminal terminal(100);
    // The terminal passes bytes as they are, so that the screen model sees
    // what the program wrote.
    termios tio{};
    ASSERT_EQ(::tcgetattr(terminal.slave, &tio), 0);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(::tcsetattr(terminal.slave, TCSANOW, &tio), 0);
    Drain drain(terminal.pty.Master());
    {
        PortLines lines({"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3"}, terminal.slave, terminal.slave, true);
        std::vector<std::thread> threads;
        for (std::size_t p = 0; p < Ports; ++p) {
            threads.emplace_back([&lines, p] {
                for (int n = 0; n < LinesEach; ++n) {
                    lines.Progress(p, n, "step " + std::to_string(n));
                    lines.Line(p, "result " + std::to_string(n));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    const std::vector<std::string> screen = Screen(drain.Finish());
    ASSERT_EQ(screen.size(), Ports * LinesEach);
    std::vector<int> next(Ports, 0);
    for (const std::string& line : screen) {
        ASSERT_EQ(line.rfind("ttyUSB", 0), 0u) << line;
        const std::size_t p = static_cast<std::size_t>(line[6] - '0');
        ASSERT_LT(p, Ports);
        EXPECT_EQ(line, "ttyUSB" + std::to_string(p) + ": result " + std::to_string(next[p]++));
    }
}

// A rack with more ports than the terminal has lines: the block keeps below
// the screen's height (the cursor cannot go up beyond it) and counts the rest.
TEST(PortLines, ABlockTallerThanTheTerminalCountsThePortsItCannotShow)
{
    Terminal terminal(40, 4);
    Drain drain(terminal.pty.Master());
    {
        PortLines lines({"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3", "ttyUSB4", "ttyUSB5"}, terminal.slave,
                        terminal.slave, true);
        lines.Progress(0, 20, "a");
        lines.Progress(5, 30, "f");
        lines.Line(5, "Write 8KB Ok");
        lines.Progress(1, 40, "b");
    }
    const std::string bytes = drain.Finish();
    std::string whileShown = bytes.substr(0, bytes.rfind("\033["));
    EXPECT_EQ(Screen(whileShown), (std::vector<std::string>{"ttyUSB5: Write 8KB Ok",
                                                            "ttyUSB0 [####                ]  20% a",
                                                            "ttyUSB1 [########            ]  40% b",
                                                            "(4 more ports)"}));
    EXPECT_EQ(Screen(bytes), std::vector<std::string>{"ttyUSB5: Write 8KB Ok"});
    EXPECT_EQ(bytes.find("\033[4A"), std::string::npos) << "the cursor went up beyond the block";
}

TEST(PortTally, TheSummarySaysChipsNumbersAndWhyAPortDidNotOpen)
{
    EXPECT_EQ(PortSummary({"ttyUSB0", true, "", 0, 3, 1, false, {"0x00000105", "0x00000106", "0x00000108"}}),
              "chips done: 3, failed: 1, serial numbers: 0x00000105 0x00000106 0x00000108");
    EXPECT_EQ(PortSummary({"ttyUSB1", true, "", 1, 0, 0, true, {}}), "chips done: 0, failed: 0, one stopped in the middle");
    EXPECT_EQ(PortSummary({"ttyUSB9", false, "/dev/ttyUSB9: no such device.", 1, 0, 0, false, {}}),
              "not opened: /dev/ttyUSB9: no such device.");
    EXPECT_EQ(PortSummary({"ttyUSB2", true, "", 0, 2, 0, false, {"0x00000107", "0x00000109"}, "the settings file cannot be locked"}),
              "chips done: 2, failed: 0, serial numbers: 0x00000107 0x00000109; ended: the settings file cannot be locked");
    // Stopped before its port opened, or while it waited for its first chip.
    EXPECT_EQ(PortSummary({"ttyUSB3", false, "", 1, 0, 0, false, {}, "", true}), "stopped before its first chip");
    EXPECT_EQ(PortSummary({"ttyUSB4", true, "", 0, 0, 0, false, {}, "", true}), "stopped before its first chip");
    EXPECT_EQ(PortSummary({"ttyUSB5", true, "", 0, 1, 0, false, {}, "", true}), "chips done: 1, failed: 0");
}

TEST(PortTally, ExitStatusIsDoneOnlyWhenEveryChipAskedForWasDone)
{
    const PortTally doneOnce{"a", true, "", 1, 1, 0, false, {}};
    const PortTally continuousIdle{"b", true, "", 0, 0, 0, false, {}};
    const PortTally continuousDone{"c", true, "", 0, 5, 0, false, {}};
    const PortTally failedOne{"d", true, "", 0, 4, 1, false, {}};
    const PortTally notDone{"e", true, "", 1, 0, 0, false, {}};
    const PortTally notOpened{"f", false, "no such device", 1, 0, 0, false, {}};
    const PortTally cutShort{"g", true, "", 1, 0, 0, true, {}};
    const PortTally endedEarly{"h", true, "", 0, 2, 0, false, {}, "the port has gone"};
    const PortTally stoppedBeforeOpening{"i", false, "", 1, 0, 0, false, {}, "", true};
    const struct {
        std::vector<PortTally> tallies;
        int signal;
        int status;
    } cases[] = {
        {{doneOnce, doneOnce}, 0, ExitDone},
        {{continuousDone, continuousIdle}, SIGINT, ExitDone},  // stopped while waiting for chips
        {{doneOnce, failedOne}, 0, ExitFailed},
        {{doneOnce, notDone}, 0, ExitFailed},
        {{doneOnce, notOpened}, 0, ExitFailed},
        {{notOpened, notOpened}, 0, ExitPort},
        {{notOpened}, SIGINT, ExitPort},
        {{doneOnce, cutShort}, SIGINT, 130},
        {{doneOnce, cutShort}, SIGTERM, 143},
        {{doneOnce, cutShort}, 0, ExitFailed},
        {{continuousDone, endedEarly}, SIGINT, ExitFailed},  // the chips it did were done, then it ended
        {{}, 0, ExitPort},
        {{stoppedBeforeOpening, stoppedBeforeOpening}, SIGTERM, 143},  // a signal while the ports were prepared
        {{stoppedBeforeOpening, notOpened}, SIGINT, 130},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(MultiPortExitStatus(cases[i].tallies, cases[i].signal), cases[i].status) << "case " << i;
}

}  // namespace
}  // namespace brimvo::cli
