#pragma once

// The frame's own thread for blocking machine requests, so that the window
// never waits on the network. Tasks run one at a time in the order given.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrevan {

class FrameWorker {
public:
    FrameWorker();
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Queues task; ignored once Stop has begun.
    void Run(std::function<void()> task);
    // Lets the queued tasks finish for at most drainLimit, then calls
    // interrupt (which must make a running task end soon, e.g. by dropping
    // the connection it waits on), drops what is still queued and joins.
    void Stop(std::chrono::milliseconds drainLimit, const std::function<void()>& interrupt);

private:
    void Loop();

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<std::function<void()>> m_Tasks;
    bool m_Running = false;   // a task is being run
    bool m_Stopping = false;  // no new tasks
    bool m_Quit = false;      // the loop ends once the running task returns
    std::thread m_Thread;
};

}  // namespace ostrevan
