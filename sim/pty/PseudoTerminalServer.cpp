#include "PseudoTerminalServer.h"

#include "ThreadPriority.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace simpty {

namespace {

// Longest stretch the serving thread sleeps while it must look often (and
// how long Transmit waits for a client that does not read).
constexpr auto kQuickWake = std::chrono::milliseconds(10);
constexpr auto kSlowWake = std::chrono::milliseconds(200);

[[noreturn]] void ThrowErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PseudoTerminalServer::PseudoTerminalServer(PeerHooks hooks) : hooks_(std::move(hooks)) {}

PseudoTerminalServer::~PseudoTerminalServer() { Stop(); }

void PseudoTerminalServer::Start()
{
    if (thread_.joinable())
        return;
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0)
        ThrowErrno("posix_openpt");
    std::array<char, 128> name{};
    termios tio{};
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name.data(), name.size()) != 0
        || tcgetattr(master_, &tio) != 0) {
        const int error = errno;
        Stop();
        throw std::system_error(error, std::generic_category(), "pseudo-terminal set-up");
    }
    // Settings made through the master land on the slave.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(master_, TCSANOW, &tio);
    slavePath_ = name.data();
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        const int error = errno;
        Stop();
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    opens_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (opens_ >= 0 && inotify_add_watch(opens_, slavePath_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        close(opens_);
        opens_ = -1;
    }
    clients_ = 0;
    stopping_ = false;
    thread_ = std::thread([this] { Serve(); });
}

void PseudoTerminalServer::RequestStop()
{
    stopping_ = true;
}

void PseudoTerminalServer::Stop()
{
    stopping_ = true;
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&opens_, &wake_, &master_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void PseudoTerminalServer::Serve()
{
    // A real chip has a processor of its own and answers within microseconds
    // however busy the host is; an ordinary thread of a busy machine can be
    // kept waiting longer than a programmer waits for an answer. This thread
    // waits for the line nearly all the time and runs briefly.
    brimvo::RaiseThreadPriorityToTimeCritical();
    std::array<std::uint8_t, 4096> buffer{};
    bool hungUp = false;      // no client has the slave open
    bool closedSeen = false;  // a hang-up was seen since the last open (no inotify)
    while (!stopping_) {
        // While hung up the master reports it at once: leave the master out
        // of the wait then and look at it again after a while (soon when no
        // inotify event will announce the next client).
        std::array<pollfd, 3> fds{{{wake_, POLLIN, 0}, {opens_, POLLIN, 0}, {master_, POLLIN, 0}}};
        const nfds_t watched = hungUp ? 2 : 3;
        const bool quick = (hungUp && opens_ < 0) || (hooks_.wantsQuickWakes && hooks_.wantsQuickWakes());
        const std::chrono::milliseconds timeout = quick ? kQuickWake : kSlowWake;
        if (poll(fds.data(), watched, static_cast<int>(timeout.count())) < 0 && errno != EINTR)
            return;
        if (stopping_)
            return;
        if (hooks_.woke)
            hooks_.woke();
        // Opens are counted before any data, so the new client finds the reset
        // chip. The queue is read whatever the wait said of it: the wait looks
        // at the descriptors one after another, and a client may open the
        // slave and write between the two looks.
        if (opens_ >= 0)
            CountOpens();
        if (hungUp) {
            hungUp = false;
            continue;
        }
        const short events = fds[2].revents;
        if ((events & (POLLHUP | POLLERR)) && HungUpNow()) {
            // No client has the slave open, whatever the count says: inotify
            // merges a close into an unread close just like it. The hang-up
            // the wait saw may be over (a client opened the slave since, and
            // its open was counted above): only one that lasts counts.
            clients_ = 0;
            hungUp = closedSeen = true;
            continue;
        }
        if (closedSeen) {
            closedSeen = false;
            if (opens_ < 0 && hooks_.firstClientOpened)
                hooks_.firstClientOpened();
        }
        if (events & POLLIN) {
            const ssize_t n = read(master_, buffer.data(), buffer.size());
            if (n > 0 && hooks_.received)
                hooks_.received(std::span(buffer).first(static_cast<std::size_t>(n)));
        }
    }
}

bool PseudoTerminalServer::HungUpNow() const
{
    pollfd master{master_, POLLIN, 0};
    return poll(&master, 1, 0) > 0 && (master.revents & (POLLHUP | POLLERR)) != 0;
}

void PseudoTerminalServer::CountOpens()
{
    alignas(inotify_event) std::array<char, 4096> events;
    const ssize_t n = read(opens_, events.data(), events.size());
    for (ssize_t at = 0; n > 0 && at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        inotify_event event;
        std::memcpy(&event, events.data() + at, sizeof event);
        at += static_cast<ssize_t>(sizeof event + event.len);
        if (event.mask & IN_OPEN) {
            if (clients_++ == 0 && hooks_.firstClientOpened)
                hooks_.firstClientOpened();
        } else if ((event.mask & IN_CLOSE) && clients_ > 0) {
            --clients_;
        }
    }
}

void PseudoTerminalServer::Transmit(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty() && !stopping_) {
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            // The client is not reading; wait a little, give up when it is gone.
            pollfd out{master_, POLLOUT, 0};
            if (poll(&out, 1, static_cast<int>(kQuickWake.count())) > 0 && (out.revents & POLLHUP))
                return;
        } else if (n < 0 && errno != EINTR) {
            return;  // no client: a chip talking to an open line
        }
    }
}

}  // namespace simpty
