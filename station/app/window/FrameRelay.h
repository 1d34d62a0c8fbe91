#pragma once

// Carries work from the link's threads to the window's thread: each task
// is queued on the relay's thread and dropped if the relay is gone.

#include <functional>

#include <QObject>

namespace ostrevan {

class FrameRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Safe from any thread.
    void Post(std::function<void()> task);
};

}  // namespace ostrevan
