#include "Unprivileged.h"

#include <cerrno>
#include <stdexcept>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr int kLimitMs = 60000;

[[noreturn]] void RunChild(int out, uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                           const std::function<std::string()>& body)
{
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        _exit(2);
    const std::string text = body();
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(out, text.data() + written, text.size() - written);
        if (n <= 0 && errno != EINTR)
            _exit(3);
        if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    _exit(0);
}

std::string ReadUntilClosed(int in, pid_t child)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd p{in, POLLIN, 0};
        const int ready = poll(&p, 1, kLimitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            throw std::runtime_error("the unprivileged step did not finish within a minute");
        }
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::optional<std::string> RunAsNobody(const std::function<std::string()>& body)
{
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        return std::nullopt;
    return RunAsUser(nobody->pw_uid, nobody->pw_gid, {}, body);
}

std::optional<std::string> RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                     const std::function<std::string()>& body)
{
    if (geteuid() != 0)
        return std::nullopt;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("no pipe for the unprivileged step");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("no child process for the unprivileged step");
    if (child == 0) {
        close(pipeEnds[0]);
        RunChild(pipeEnds[1], uid, gid, groups, body);
    }
    close(pipeEnds[1]);
    std::string text;
    try {
        text = ReadUntilClosed(pipeEnds[0], child);
    } catch (...) {
        close(pipeEnds[0]);
        throw;
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the unprivileged step failed (status " + std::to_string(status) + ")");
    return text;
}

}  // namespace testsupport
