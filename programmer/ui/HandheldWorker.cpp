#include "HandheldWorker.h"

#include "ClosableDisks.h"
#include "LinuxDisks.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <deque>
#include <mutex>

namespace brimvo {

namespace {

// How long going waits for a running operation to end.
constexpr std::chrono::seconds EndBound{2};

}  // namespace

// What the thread works with: it outlives the worker when the thread is
// left to end on its own. Its SlotHost calls wait in a queue of its own
// until the page's thread runs them; what Qt carries across is only a call
// by name to the relay, so the queue's mutex is the one handoff.
class HandheldWorker::Shared : public SlotHost {
public:
    Shared(const DiskLocations& locations, QObject& relay, SlotHost& page)
        : Disks(std::make_unique<LinuxDiskSystem>(locations)), Slots(Disks, *this), relay_(&relay), page_(&page)
    {
    }

    ClosableDisks Disks;
    HandheldSlots Slots;

    // Any thread: call runs with the page on the page's thread, later,
    // unless the page has been left by then.
    void Post(std::function<void(SlotHost&)> call)
    {
        std::lock_guard lock(mutex_);
        if (relay_ == nullptr)
            return;
        calls_.push_back(std::move(call));
        QMetaObject::invokeMethod(relay_, "RunQueued", Qt::QueuedConnection);
    }
    // The page's thread: one call at a time, so that a call that waits in
    // an event loop of its own (a message box) keeps the order.
    void RunQueued()
    {
        for (;;) {
            std::function<void(SlotHost&)> call;
            SlotHost* page = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (calls_.empty() || page_ == nullptr)
                    return;
                call = std::move(calls_.front());
                calls_.pop_front();
                page = page_;
            }
            call(*page);
        }
    }
    // The page's thread, as the worker goes.
    void LeavePage()
    {
        std::lock_guard lock(mutex_);
        relay_ = nullptr;
        page_ = nullptr;
        calls_.clear();
    }

    void AddLine(const std::string& line) override
    {
        Post([line](SlotHost& page) { page.AddLine(line); });
    }
    void RewriteLastLine(const std::string& line) override
    {
        Post([line](SlotHost& page) { page.RewriteLastLine(line); });
    }
    void ClearLines() override
    {
        Post([](SlotHost& page) { page.ClearLines(); });
    }
    void ShowFromTop() override
    {
        Post([](SlotHost& page) { page.ShowFromTop(); });
    }
    void ShowLoaderName(const std::string& text) override
    {
        Post([text](SlotHost& page) { page.ShowLoaderName(text); });
    }
    void ShowMessageBox(const std::string& text, const std::string& caption) override
    {
        Post([text, caption](SlotHost& page) { page.ShowMessageBox(text, caption); });
    }

private:
    std::mutex mutex_;
    QObject* relay_;
    SlotHost* page_;
    std::deque<std::function<void(SlotHost&)>> calls_;
};

// Lives on the page's thread and runs the queued calls there.
class HandheldWorkerRelay : public QObject {
    Q_OBJECT
public:
    std::weak_ptr<HandheldWorker::Shared> Shared;

public slots:
    void RunQueued()
    {
        // Held for the run: a call may end the worker.
        if (const std::shared_ptr<HandheldWorker::Shared> shared = Shared.lock())
            shared->RunQueued();
    }
};

HandheldWorker::HandheldWorker(const DiskLocations& disks, SlotHost& page)
    : relay_(std::make_unique<HandheldWorkerRelay>()), shared_(std::make_shared<Shared>(disks, *relay_, page))
{
    relay_->Shared = shared_;
}

HandheldWorker::~HandheldWorker()
{
    shared_->LeavePage();
    // The waits for the handheld's return end at their next pass.
    shared_->Slots.RequestStop();
    if (!thread_.joinable())
        return;
    if (done_.wait_for(EndBound) == std::future_status::ready) {
        thread_.join();
    } else {
        // Held in a read or a write by a handheld that does not answer:
        // should it answer later, the thread writes nothing more and ends
        // on its own.
        shared_->Disks.Close();
        thread_.detach();
    }
}

HandheldSlots& HandheldWorker::Slots()
{
    return shared_->Slots;
}

void HandheldWorker::Run(std::function<bool(HandheldSlots&)> operation, Ended ended)
{
    if (thread_.joinable())
        return;
    std::promise<void> done;
    done_ = done.get_future();
    thread_ = std::thread([this, shared = shared_, operation = std::move(operation), ended = std::move(ended),
                           done = std::move(done)]() mutable {
        bool result = false;
        std::string error;
        try {
            result = operation(shared->Slots);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // this is used on the page's thread only, which runs the call only
        // while the page, and so the worker, is there.
        shared->Post([this, result, error, ended = std::move(ended)](SlotHost&) { Join(result, error, ended); });
        done.set_value();
    });
}

void HandheldWorker::Join(bool result, const std::string& error, const Ended& ended)
{
    thread_.join();
    ended(result, error);
}

}  // namespace brimvo

#include "HandheldWorker.moc"
