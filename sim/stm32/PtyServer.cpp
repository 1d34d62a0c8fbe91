#include "PtyServer.h"

#include "LineSettings.h"

#include <algorithm>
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

namespace stm32sim {

namespace {

[[noreturn]] void ThrowErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Longest stretch the serving thread sleeps before looking at the stop flag.
constexpr auto kStopCheck = std::chrono::milliseconds(10);

}  // namespace

PtyServer::PtyServer(Bootloader bootloader, PtyServerOptions options)
    : bootloader_(std::move(bootloader)), options_(options), bootFromFlash_(options.bootFromFlash)
{
}

PtyServer::~PtyServer() { Stop(); }

void PtyServer::Start()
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
    // Settings made through the master land on the slave: it starts raw at
    // 115200 for clients that set nothing themselves.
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
    if (bootFromFlash_)
        Reset();
}

void PtyServer::Stop()
{
    stopping_ = true;
    StopLoader();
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

void PtyServer::Reset()
{
    StopLoader();
    const bool iap = WithBootloader([this](Bootloader& b) {
        b.Reset();
        return bootFromFlash_ && HoldsIapLoader(b.Memory());
    });
    std::lock_guard lock(loaderMutex_);
    applicationRunning_ = bootFromFlash_ && !iap;
    if (iap)
        StartLoader(LoaderFirmware::Kind::Iap);
}

void PtyServer::SetBootFromFlash(bool fromFlash)
{
    bootFromFlash_ = fromFlash;
}

void PtyServer::TakeChipAway(bool away)
{
    const bool wasAway = chipAway_.exchange(away);
    if (wasAway && !away)
        Reset();
}

std::optional<LoaderFirmware::Kind> PtyServer::RunningLoader()
{
    std::lock_guard lock(loaderMutex_);
    if (!loader_ || loader_->Finished())
        return std::nullopt;
    return loader_->Which();
}

// Callers hold loaderMutex_.
void PtyServer::StartLoader(LoaderFirmware::Kind kind)
{
    loader_ = std::make_unique<LoaderFirmware>(kind, bootloader_.Memory(), mutex_,
                                                [this](std::span<const std::uint8_t> bytes, unsigned baud) {
                                                    // A client at another speed hears only noise.
                                                    if (!chipAway_ && LineBaud() == baud)
                                                        Transmit(bytes);
                                                },
                                                options_.pace);
}

void PtyServer::StopLoader()
{
    std::unique_ptr<LoaderFirmware> stopped;
    {
        std::lock_guard lock(loaderMutex_);
        stopped = std::move(loader_);
    }
}

// A loader that reset the chip restarts it; the IAP loader that heard no
// handshake hands over to the application.
void PtyServer::LookAfterLoader()
{
    bool reset = false;
    {
        std::lock_guard lock(loaderMutex_);
        if (!loader_ || !loader_->Finished())
            return;
        reset = loader_->ResetRequested();
        if (!reset) {
            loader_.reset();
            applicationRunning_ = true;
        }
    }
    if (reset)
        Reset();
}

unsigned PtyServer::LineBaud() const
{
    const auto line = ReadLineSettings(master_);
    return line ? line->baud : 0;
}

void PtyServer::Serve()
{
    std::array<std::uint8_t, 4096> buffer{};
    bool hungUp = false;      // no client has the slave open
    bool closedSeen = false;  // a hang-up was seen since the last reset (no inotify)
    while (!stopping_) {
        // While hung up the master reports it at once: leave the master out
        // of the wait then and look at it again after a while (soon when no
        // inotify event will announce the next client).
        std::array<pollfd, 3> fds{{{wake_, POLLIN, 0}, {opens_, POLLIN, 0}, {master_, POLLIN, 0}}};
        const nfds_t watched = hungUp ? 2 : 3;
        const std::chrono::milliseconds timeout =
            (hungUp && opens_ < 0) || RunningLoader() ? kStopCheck : std::chrono::milliseconds(200);
        if (poll(fds.data(), watched, static_cast<int>(timeout.count())) < 0 && errno != EINTR)
            return;
        if (stopping_)
            return;
        LookAfterLoader();
        // Opens are counted before any data, so the new client finds the reset chip.
        if (fds[1].revents & POLLIN)
            CountOpens();
        if (hungUp) {
            hungUp = false;
            continue;
        }
        const short events = fds[2].revents;
        if (events & (POLLHUP | POLLERR)) {
            hungUp = closedSeen = true;
            continue;
        }
        if (closedSeen) {
            closedSeen = false;
            if (opens_ < 0 && options_.resetOnReopen)
                Reset();
        }
        if (events & POLLIN) {
            const ssize_t n = read(master_, buffer.data(), buffer.size());
            if (n > 0)
                Answer(std::span(buffer).first(static_cast<std::size_t>(n)));
        }
    }
}

void PtyServer::CountOpens()
{
    alignas(inotify_event) std::array<char, 4096> events;
    const ssize_t n = read(opens_, events.data(), events.size());
    for (ssize_t at = 0; n > 0 && at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        inotify_event event;
        std::memcpy(&event, events.data() + at, sizeof event);
        at += static_cast<ssize_t>(sizeof event + event.len);
        if (event.mask & IN_OPEN) {
            if (clients_++ == 0 && options_.resetOnReopen)
                Reset();
        } else if ((event.mask & IN_CLOSE) && clients_ > 0) {
            --clients_;
        }
    }
}

void PtyServer::Answer(std::span<const std::uint8_t> request)
{
    if (chipAway_)
        return;
    {
        std::lock_guard lock(loaderMutex_);
        if (applicationRunning_)
            return;
        if (loader_) {
            loader_->Receive(request, LineBaud());
            return;
        }
    }
    if (options_.pace) {
        AnswerPaced(request);
    } else {
        const std::vector<std::uint8_t> answer = WithBootloader([&](Bootloader& b) { return b.Feed(request); });
        Transmit(answer);
    }
    // GO to the RAM loader starts it.
    const bool ramLoader = WithBootloader([](Bootloader& b) {
        return b.CurrentState() == Bootloader::State::Running && b.GoAddress() == kRamLoaderAddress
            && HoldsRamLoader(b.Memory());
    });
    if (ramLoader) {
        std::lock_guard lock(loaderMutex_);
        StartLoader(LoaderFirmware::Kind::Ram);
    }
}

PtyServer::Clock::duration PtyServer::ByteTime() const
{
    const auto line = ReadLineSettings(master_);
    const unsigned baud = line ? line->baud : 115200;
    const unsigned bits = options_.bitsPerByte != 0 ? options_.bitsPerByte : line ? line->bitsPerByte : 10;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bits) / baud));
}

void PtyServer::AnswerPaced(std::span<const std::uint8_t> request)
{
    const Clock::duration byteTime = ByteTime();
    // The request was on the wire from when it reached us, after anything
    // still arriving before it.
    const Clock::time_point start = std::max(Clock::now(), receiveLineFree_);
    for (std::size_t i = 0; i < request.size() && !stopping_; ++i) {
        const auto answer = WithBootloader([&](Bootloader& b) { return b.FeedTimed(request.subspan(i, 1)); });
        if (answer.empty())
            continue;
        if (!SleepUntil(start + static_cast<int>(i + 1) * byteTime))
            return;
        TransmitPaced(answer, byteTime);
    }
    receiveLineFree_ = start + static_cast<int>(request.size()) * byteTime;
}

void PtyServer::TransmitPaced(const std::vector<Emission>& answer, Clock::duration byteTime)
{
    // Pieces of about a millisecond keep the pace without a call per byte.
    const std::size_t slice = std::max<std::size_t>(1, std::chrono::milliseconds(1) / byteTime);
    for (const Emission& emission : answer) {
        Clock::time_point due = std::max(Clock::now() + emission.workBefore, sendLineFree_);
        for (std::size_t offset = 0; offset < emission.bytes.size(); offset += slice) {
            const std::size_t n = std::min(slice, emission.bytes.size() - offset);
            due += static_cast<int>(n) * byteTime;
            if (!SleepUntil(due))
                return;
            Transmit(std::span(emission.bytes).subspan(offset, n));
        }
        sendLineFree_ = due;
    }
}

void PtyServer::Transmit(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty() && !stopping_) {
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            // The client is not reading; wait a little, give up when it is gone.
            pollfd out{master_, POLLOUT, 0};
            if (poll(&out, 1, static_cast<int>(kStopCheck.count())) > 0 && (out.revents & POLLHUP))
                return;
        } else if (n < 0 && errno != EINTR) {
            return;  // no client: a chip talking to an open line
        }
    }
}

bool PtyServer::SleepUntil(Clock::time_point when) const
{
    while (!stopping_) {
        const auto now = Clock::now();
        if (now >= when)
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(when - now, kStopCheck));
    }
    return false;
}

}  // namespace stm32sim
