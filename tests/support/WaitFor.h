#pragma once

// Polls a condition every 5 ms until it holds or the limit has passed:
// threads of the code under test get there in their own time, a loaded CI
// machine included.

#include <chrono>
#include <functional>

namespace testsupport {

// True when the condition came within limit.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace testsupport
