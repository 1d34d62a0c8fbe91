#include "run_flag.h"

namespace ostrevan {

void RunFlag::Set()
{
    std::lock_guard lock(m_Mutex);
    m_Set = true;
}

void RunFlag::Clear()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Set = false;
    }
    m_Cleared.notify_all();
}

bool RunFlag::SleepFor(std::chrono::milliseconds time)
{
    std::unique_lock lock(m_Mutex);
    return !m_Cleared.wait_for(lock, time, [this] { return !m_Set.load(); });
}

void StartThreadUnlessRunning(std::thread& thread, std::atomic<bool>& running, std::function<void()> body)
{
    if (running)
        return;
    JoinThread(thread);
    running = true;
    thread = std::thread([&running, body = std::move(body)] {
        body();
        running = false;
    });
}

void JoinThread(std::thread& thread)
{
    if (thread.joinable())
        thread.join();
}

}  // namespace ostrevan
