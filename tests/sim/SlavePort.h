/*
 * Opens a pseudo-terminal slave raw at a chosen speed and exchanges byte vectors with it for
 * tests. Send expects the whole vector written in one call; Receive gathers bytes until it has the
 * count or the deadline passes. The port owns its descriptor and closes it on destruction, so
 * copying is disabled.
 */
#pragma once

// The client side of a simulator's pseudo-terminal: the slave opened raw at a
// chosen speed, the way a serial client opens its port.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

class SlavePort {
public:
    explicit SlavePort(const std::string& path, speed_t speed = B115200, bool twoStopBits = false)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, speed);
        if (twoStopBits)
            tio.c_cflag |= CSTOPB;
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~SlavePort() { close(fd_); }
    SlavePort(const SlavePort&) = delete;
    SlavePort& operator=(const SlavePort&) = delete;

    int Fd() const { return fd_; }

    // A failed ASSERT_EQ here returns only from Send, not from the calling test.
    void Send(const Bytes& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // What arrives within the time, at most count bytes.
    Bytes Receive(std::size_t count, std::chrono::milliseconds within = std::chrono::milliseconds(2000))
    {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (got.size() < count) {
            // Time left is recomputed each pass, so the whole call waits at most within, not
            // within per read.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd in{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&in, 1, static_cast<int>(left.count())) <= 0)
                break;
            std::uint8_t buffer[512];
            // The read is capped at the bytes still wanted: with count 10 and 4 held, at most 6
            // are read.
            const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

private:
    int fd_;
};

}  // namespace simtest
