#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrevan {

// The run flag of a group of worker threads. Their sleeps end as soon as it
// is cleared, so stopping them takes no longer than their current step.
class RunFlag {
public:
    void Set();
    void Clear();
    bool IsSet() const { return m_Set.load(); }
    // Sleeps for the time or until the flag is cleared; true while it is set.
    bool SleepFor(std::chrono::milliseconds time);

private:
    std::atomic<bool> m_Set{false};
    std::mutex m_Mutex;
    std::condition_variable m_Cleared;
};

// Starts body on thread unless running says a worker is still at it. running
// is set before the thread starts and cleared when body returns.
void StartThreadUnlessRunning(std::thread& thread, std::atomic<bool>& running, std::function<void()> body);

// The stop protocol: after the run flag is cleared, waits for each thread in
// turn. Every worker's waits end with the run flag, so none is left behind.
void JoinThread(std::thread& thread);

}  // namespace ostrevan
