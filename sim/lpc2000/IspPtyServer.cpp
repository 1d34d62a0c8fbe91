#include "IspPtyServer.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace lpc2000sim {

namespace {

constexpr int kPollMs = 200;
constexpr int kHungUpPollMs = 10;

}  // namespace

IspPtyServer::IspPtyServer(IspTarget target, bool resetOnReopen)
    : target_(std::move(target)), resetOnReopen_(resetOnReopen)
{
}

IspPtyServer::~IspPtyServer() { Stop(); }

void IspPtyServer::Start()
{
    if (thread_.joinable())
        return;
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::array<char, 128> name{};
    termios tio{};
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0
        || ptsname_r(master_, name.data(), name.size()) != 0 || tcgetattr(master_, &tio) != 0) {
        const int error = errno;
        Stop();
        throw std::system_error(error, std::generic_category(), "pseudo-terminal set-up");
    }
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(master_, TCSANOW, &tio);
    slavePath_ = name.data();
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    opens_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (wake_ < 0 || opens_ < 0 || inotify_add_watch(opens_, slavePath_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        const int error = errno;
        Stop();
        throw std::system_error(error, std::generic_category(), "eventfd or inotify");
    }
    clients_ = 0;
    stopping_ = false;
    thread_ = std::thread([this] { Serve(); });
}

void IspPtyServer::Stop()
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

void IspPtyServer::Reset()
{
    WithTarget([](IspTarget& t) { t.Reset(); });
}

void IspPtyServer::Serve()
{
    std::array<std::uint8_t, 4096> buffer{};
    bool hungUp = false;
    while (!stopping_) {
        // With no client the master reports a hang-up at once: leave it out
        // of the wait for a while then.
        std::array<pollfd, 3> fds{{{wake_, POLLIN, 0}, {opens_, POLLIN, 0}, {master_, POLLIN, 0}}};
        const nfds_t watched = hungUp ? 2 : 3;
        if (poll(fds.data(), watched, hungUp ? kHungUpPollMs : kPollMs) < 0 && errno != EINTR)
            return;
        if (stopping_)
            return;
        // Opens are counted before any data, so a new client finds the reset chip.
        if (fds[1].revents & POLLIN)
            CountOpens();
        if (hungUp) {
            hungUp = false;
            continue;
        }
        if (fds[2].revents & (POLLHUP | POLLERR)) {
            hungUp = true;
            continue;
        }
        if (fds[2].revents & POLLIN) {
            const ssize_t n = read(master_, buffer.data(), buffer.size());
            if (n > 0) {
                const auto request = std::span(buffer).first(static_cast<std::size_t>(n));
                Transmit(WithTarget([&](IspTarget& t) { return t.Feed(request); }));
            }
        }
    }
}

void IspPtyServer::CountOpens()
{
    alignas(inotify_event) std::array<char, 4096> events;
    const ssize_t n = read(opens_, events.data(), events.size());
    for (ssize_t at = 0; n > 0 && at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        inotify_event event;
        std::memcpy(&event, events.data() + at, sizeof event);
        at += static_cast<ssize_t>(sizeof event + event.len);
        if (event.mask & IN_OPEN) {
            if (clients_++ == 0 && resetOnReopen_)
                Reset();
        } else if ((event.mask & IN_CLOSE) && clients_ > 0) {
            --clients_;
        }
    }
}

void IspPtyServer::Transmit(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty() && !stopping_) {
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{master_, POLLOUT, 0};
            if (poll(&out, 1, kHungUpPollMs) > 0 && (out.revents & POLLHUP))
                return;
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

}  // namespace lpc2000sim
