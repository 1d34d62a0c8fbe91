/*
 * Runs queued tasks one at a time on a single thread started in the constructor, which executes
 * Loop. Run appends to m_Tasks under m_Mutex and wakes the loop, and the loop pops each task and
 * runs it with the lock released. Stop refuses new tasks, waits up to drainLimit for an empty
 * queue with nothing running, then drops the rest, sets m_Quit and joins. The destructor stops
 * with no drain time and no interrupt, so it still waits for a running task to return.
 */
#include "frame_worker.h"

namespace ostrevan {

FrameWorker::FrameWorker() : m_Thread(&FrameWorker::Loop, this) {}

FrameWorker::~FrameWorker()
{
    Stop(std::chrono::milliseconds(0), {});
}

void FrameWorker::Run(std::function<void()> task)
{
    {
        std::lock_guard lock(m_Mutex);
        // Once Stop has begun, the task is dropped without telling the caller.
        if (m_Stopping)
            return;
        m_Tasks.push_back(std::move(task));
    }
    m_Changed.notify_all();
}

void FrameWorker::Stop(std::chrono::milliseconds drainLimit, const std::function<void()>& interrupt)
{
    std::unique_lock lock(m_Mutex);
    m_Stopping = true;
    // With a predicate, wait_for returns the predicate's final value, so drained is true only when
    // the queue emptied and no task was running within the limit; a limit of 0 is just one check.
    const bool drained
        = m_Changed.wait_for(lock, drainLimit, [this] { return m_Tasks.empty() && !m_Running; });
    m_Tasks.clear();
    m_Quit = true;
    lock.unlock();
    m_Changed.notify_all();
    if (!drained && interrupt)
        interrupt();
    // Stop can run twice, explicitly and then from the destructor, and the second call finds the
    // thread already joined.
    if (m_Thread.joinable())
        m_Thread.join();
}

void FrameWorker::Loop()
{
    std::unique_lock lock(m_Mutex);
    for (;;) {
        // Quit is checked before the queue, so no queued task starts after Stop has set it.
        m_Changed.wait(lock, [this] { return m_Quit || !m_Tasks.empty(); });
        if (m_Quit)
            return;
        auto task = std::move(m_Tasks.front());
        m_Tasks.pop_front();
        m_Running = true;
        // The lock is released while the task runs so Run and Stop's drain wait are not blocked by
        // a long task.
        lock.unlock();
        task();
        lock.lock();
        m_Running = false;
        // Wakes Stop's drain wait so it rechecks the queue and m_Running.
        m_Changed.notify_all();
    }
}

}  // namespace ostrevan
