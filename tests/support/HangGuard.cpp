/*
 * Starts a watcher thread that waits on a condition variable for up to limit; unless the
 * destructor sets finished_ and notifies first, it prints what and aborts the whole process.
 */
#include "HangGuard.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

HangGuard::HangGuard(std::chrono::seconds limit, std::string what)
    : watcher_([this, limit, what = std::move(what)] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
              std::fprintf(stderr, "hung for %lld s: %s\n", static_cast<long long>(limit.count()), what.c_str());
              std::abort();
          }
      })
{
}

HangGuard::~HangGuard()
{
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    watcher_.join();
}

}  // namespace testsupport
