#pragma once

// brimvo-cli run as a user runs it: the real executable with real arguments,
// its standard output and standard error collected as they come (standard
// error optionally on a pseudo-terminal, where the progress bar shows), its
// exit status, and signals sent to it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"

#include <sys/types.h>

namespace clitest {

class CliProcess {
public:
    // Starts the program with args. stderrOnTerminal: standard error is the
    // slave of a pseudo-terminal of the test's own. fileSizeLimit: the
    // largest file it may write, in bytes (RLIMIT_FSIZE, as a full disk cuts
    // a write short; SIGXFSZ ignored); RaiseFileSizeLimit lifts it again.
    CliProcess(const std::vector<std::string>& args, bool stderrOnTerminal = false,
               std::optional<std::uint64_t> fileSizeLimit = std::nullopt);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    std::string Out() const;
    std::string Err() const;
    // Waits (bounded) until the output satisfies the condition.
    bool WaitForOut(const std::function<bool(const std::string&)>& condition,
                    std::chrono::seconds limit = std::chrono::seconds(60));
    bool WaitForErr(const std::function<bool(const std::string&)>& condition,
                    std::chrono::seconds limit = std::chrono::seconds(60));
    void Signal(int signal);
    // No file size limit from now on (the disk freed).
    bool RaiseFileSizeLimit();
    // The exit status (128 + signal when killed), with all the output in;
    // kills it after limit.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(180));
    // The terminal that standard error is on (-1 without one).
    int TerminalMaster() const { return terminal_; }
    const std::string& TerminalPath() const { return terminalPath_; }

private:
    void Collect(int fd, std::string& into);

    pid_t pid_ = -1;
    int status_ = -1;
    int terminal_ = -1;
    std::string terminalPath_;
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
    std::vector<std::thread> readers_;
};

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs it to its end.
CliResult RunCli(const std::vector<std::string>& args);

// The lines of a text.
std::vector<std::string> Lines(const std::string& text);

// bytes at address, as the Intel HEX file name in dir, made by srec_cat.
std::string SrecCatHexFile(const testsupport::TempFolder& dir, const std::string& name, std::uint32_t address,
                           const testsupport::Bytes& bytes);

}  // namespace clitest
