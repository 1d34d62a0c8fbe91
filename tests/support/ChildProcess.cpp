/*
 * Starts a program with posix_spawnp, its standard output and error sent to /dev/null, in the
 * test's environment with the given NAME=VALUE entries overriding or adding variables. Running
 * polls waitpid without blocking and remembers once the child is reaped; WaitForExit polls Running
 * through WaitFor; the destructor sends SIGTERM, then SIGKILL after 10 s.
 */
#include "ChildProcess.h"

#include "WaitFor.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Matching takes the entry's name with its '=': with change "HOME=/x", "HOME=/root" is dropped but
// "HOMEDIR=/y" is kept; changes go last.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& change : changes)
            replaced = replaced || change.compare(0, name.size(), name) == 0;
        if (!replaced)
            entries.push_back(text);
    }
    entries.insert(entries.end(), changes.begin(), changes.end());
    return entries;
}

// The pointers point into the strings' buffers, so texts must outlive them and not be resized; the
// trailing null ends argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    // Non-const copies for Pointers, kept alive until posix_spawnp has returned.
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = EnvironmentWith(environment);
    std::vector<char*> argv = Pointers(argumentTexts);
    std::vector<char*> envp = Pointers(environmentTexts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting
    // errno.
    const int failed = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + arguments.at(0));
}

ChildProcess::~ChildProcess()
{
    if (!Running())
        return;
    ::kill(pid_, SIGTERM);
    if (!WaitForExit(std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::Running()
{
    // Once reaped, the pid cannot be waited for again, so ended_ keeps the answer.
    if (!ended_ && ::waitpid(pid_, nullptr, WNOHANG) == pid_)
        ended_ = true;
    return !ended_;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds limit)
{
    return WaitFor([this] { return !Running(); }, limit);
}

}  // namespace testsupport
