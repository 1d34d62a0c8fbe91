/*
 * Runs each posted task through the event loop of the thread that owns the relay.
 */
#include "FrameRelay.h"

namespace ostrevan {

void FrameRelay::Post(std::function<void()> task)
{
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace ostrevan
