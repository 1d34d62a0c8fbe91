#pragma once

// The handheld page's worker: one operation at a time on a thread of its
// own, with the disks and the operations (HandheldSlots) it works with.
// What an operation shows reaches the page's SlotHost on the page's thread.
// Going, it waits a bounded time for an operation to end; one held by a
// handheld that does not answer is left to end on its own with its disks
// closed, and nothing it says reaches the page any more.

#include "HandheldSlots.h"

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace brimvo {

struct DiskLocations;
class HandheldWorkerRelay;

class HandheldWorker {
public:
    // page: the SlotHost that shows the lines, called on the thread that
    // makes the worker (the page's).
    HandheldWorker(const DiskLocations& disks, SlotHost& page);
    ~HandheldWorker();
    HandheldWorker(const HandheldWorker&) = delete;
    HandheldWorker& operator=(const HandheldWorker&) = delete;

    // An operation runs, or its end has not reached the page yet.
    bool Running() const { return thread_.joinable(); }
    // The operations: set before a run, read after one, never during one.
    HandheldSlots& Slots();

    // Runs operation on the worker's thread unless one runs. ended runs on
    // the page's thread once that thread has ended, with the operation's
    // result, or the text of the error that stopped it.
    using Ended = std::function<void(bool result, const std::string& error)>;
    void Run(std::function<bool(HandheldSlots&)> operation, Ended ended);

    // What the thread works with (see the source).
    class Shared;

private:
    // Called on the page's thread with what the thread ended with.
    void Join(bool result, const std::string& error, const Ended& ended);

    std::unique_ptr<HandheldWorkerRelay> relay_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    // Ready once the thread's operation is over.
    std::future<void> done_;
};

}  // namespace brimvo
