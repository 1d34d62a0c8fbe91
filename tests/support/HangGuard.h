#pragma once

// Ends the test process with a message when a step that must not hang has
// not finished in time, so that a deadlock fails at once and says where
// instead of waiting for the test runner's time-out.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class HangGuard {
public:
    HangGuard(std::chrono::seconds limit, std::string what);
    // Disarms the guard.
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watcher_;
};

}  // namespace testsupport
