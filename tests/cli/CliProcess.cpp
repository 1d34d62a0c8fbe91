/*
 * Runs the brimvo-cli executable as a child process and gathers what it writes, with standard
 * input on /dev/null, standard output on a pipe, and standard error on a pipe or on a
 * pseudo-terminal slave. The constructor forks, then starts one reader thread per stream (two, or
 * three with a terminal), each running Collect, which appends to out_ or err_ under mutex_. Out
 * and Err return copies under the same lock, so a test can poll them while the program runs. Wait
 * reaps the child, records status_ and joins the readers, and a recorded status_ is also what
 * stops a reader on the terminal master. The destructor kills and reaps a child that was never
 * waited for.
 */
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

namespace {

// The sleep between checks in WaitForOut, WaitForErr and Wait, so a 60 s limit allows about 6000
// checks.
constexpr auto PollStep = std::chrono::milliseconds(10);

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, bool stderrOnTerminal,
                       std::optional<std::uint64_t> fileSizeLimit)
{
    // Every descriptor is close-on-exec, so the child keeps none of them past exec. dup2 does not
    // copy that flag, so the copies on standard output and standard error survive.
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    int slave = -1;
    if (stderrOnTerminal) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        std::array<char, 64> name{};
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0
            || ptsname_r(terminal_, name.data(), name.size()) != 0)
            throw std::runtime_error("cannot make a pseudo-terminal");
        terminalPath_ = name.data();
        // The slave is opened before fork so the child inherits it, and the parent closes its own
        // copy after fork.
        slave = open(terminalPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            throw std::runtime_error("cannot open the pseudo-terminal's slave");
    }
    // argv points into program and args, which stay alive until execv in the child. The const_cast
    // only meets execv's signature.
    std::vector<char*> argv;
    const std::string program = BRIMVO_CLI;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork");
    if (pid_ == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(slave >= 0 ? slave : err[1], STDERR_FILENO);
        // English lines unless a test asks for another language.
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        if (fileSizeLimit) {
            // Ignored, the signal stays ignored across exec: a write beyond
            // the limit fails as one on a full disk does.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(*fileSizeLimit), RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails. 127 is the shell's status for a command that cannot be
        // run, and _exit skips the exit handlers copied from the test process.
        _exit(127);
    }
    // The parent drops its write ends so that each pipe reaches end-of-file (read returns 0) once
    // the child, its only writer, exits.
    close(out[1]);
    close(err[1]);
    if (slave >= 0)
        close(slave);
    // The readers capture this, so they must be joined before the object goes. Wait does that, and
    // the destructor reaches Wait when no status has been recorded.
    readers_.emplace_back([this, fd = out[0]] { Collect(fd, out_); });
    readers_.emplace_back([this, fd = err[0]] { Collect(fd, err_); });
    if (terminal_ >= 0)
        readers_.emplace_back([this, fd = terminal_] { Collect(fd, err_); });
}

CliProcess::~CliProcess()
{
    // A status_ below 0 means Wait has not run. Killing first keeps Wait from sitting out its 180
    // s limit.
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
    // The master is closed only here, after the readers are joined, because Collect leaves it
    // open.
    if (terminal_ >= 0)
        close(terminal_);
}

void CliProcess::Collect(int fd, std::string& into)
{
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The pseudo-terminal's master never ends by itself: stop once the
        // program has ended and nothing is left.
        const int ready = poll(&p, 1, 50);
        // Nothing came in for 50 ms. Once Wait has recorded the status the reader ends; before
        // that it keeps polling.
        if (ready == 0) {
            std::lock_guard lock(mutex_);
            if (status_ >= 0)
                break;
            continue;
        }
        // End-of-file (0) or any error other than EINTR ends the loop.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard lock(mutex_);
        into.append(buffer, static_cast<std::size_t>(n));
    }
    // The pipe ends are closed here. The terminal master stays open, since TerminalMaster still
    // hands it out.
    if (fd != terminal_)
        close(fd);
}

std::string CliProcess::Out() const
{
    std::lock_guard lock(mutex_);
    return out_;
}

std::string CliProcess::Err() const
{
    std::lock_guard lock(mutex_);
    return err_;
}

// The whole standard output so far is copied for each check, so the condition sees all of the
// text, not just new bytes.
bool CliProcess::WaitForOut(const std::function<bool(const std::string&)>& condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition(Out()))
            return true;
        std::this_thread::sleep_for(PollStep);
    }
    return false;
}

bool CliProcess::WaitForErr(const std::function<bool(const std::string&)>& condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition(Err()))
            return true;
        std::this_thread::sleep_for(PollStep);
    }
    return false;
}

// Sets the running child's limit from the test process. Both limits go to infinity, which needs no
// privilege here because the constructor left the hard limit at RLIM_INFINITY.
bool CliProcess::RaiseFileSizeLimit()
{
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    return prlimit(pid_, RLIMIT_FSIZE, &none, nullptr) == 0;
}

void CliProcess::Signal(int signal)
{
    kill(pid_, signal);
}

int CliProcess::Wait(std::chrono::seconds limit)
{
    // A second Wait returns the recorded status, since the readers are already joined.
    if (status_ >= 0)
        return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    pid_t done = 0;
    // WNOHANG polling keeps the limit. Past it, the child is killed and reaped with a blocking
    // waitpid.
    while ((done = waitpid(pid_, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(PollStep);
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &raw, 0);
    }
    {
        std::lock_guard lock(mutex_);
        // Example: exit(2) gives 2, and death by SIGKILL (9) gives 137. The value is set under the
        // lock because Collect reads status_.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    // All the output is in once the readers have ended.
    for (auto& reader : readers_)
        reader.join();
    readers_.clear();
    return status_;
}

// Out and Err are read after Wait, so they hold the whole output.
CliResult RunCli(const std::vector<std::string>& args)
{
    CliProcess process(args);
    const int status = process.Wait();
    CliResult result;
    result.status = status;
    result.out = process.Out();
    result.err = process.Err();
    return result;
}

// Splits on '\n'. A trailing newline adds no empty line, a last line without one is kept, and
// empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Writes bytes as name.bin, then srec_cat places them at address in Intel HEX. For example,
// 0x08000000 is passed as 134217728. A failing srec_cat is a non-fatal test failure, and the path
// is returned anyway.
std::string SrecCatHexFile(const testsupport::TempFolder& dir, const std::string& name, std::uint32_t address,
                           const testsupport::Bytes& bytes)
{
    testsupport::WriteFile(dir.File(name + ".bin"), bytes);
    const testsupport::ShellResult made = testsupport::Shell("srec_cat " + dir.File(name + ".bin") + " -binary -offset "
                                                             + std::to_string(address) + " -o " + dir.File(name)
                                                             + " -intel");
    EXPECT_EQ(made.status, 0) << made.output;
    return dir.File(name);
}

}  // namespace clitest
