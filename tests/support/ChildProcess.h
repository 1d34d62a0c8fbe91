#pragma once

// A program the test starts and ends itself, its output thrown away.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

class ChildProcess {
public:
    // environment: NAME=VALUE entries set on top of the test's own.
    // Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
    // Ends the program (SIGTERM, then SIGKILL) if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // True when the program ended within limit.
    bool WaitForExit(std::chrono::milliseconds limit);
    bool Running();

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

}  // namespace testsupport
