#include "HandheldWorker.h"

#include "ClosableDisks.h"
#include "LinuxDisks.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <mutex>

namespace brimvo {

namespace {

// How long going waits for a running operation to end.
constexpr std::chrono::seconds EndBound{2};

}  // namespace

// What the thread works with: it outlives the worker when the thread is
// left to end on its own. Its SlotHost calls go to the page's thread.
class HandheldWorker::Shared : public SlotHost {
public:
    Shared(const DiskLocations& locations, QObject& context, SlotHost& page)
        : Disks(std::make_unique<LinuxDiskSystem>(locations)), Slots(Disks, *this), context_(&context), page_(&page)
    {
    }

    ClosableDisks Disks;
    HandheldSlots Slots;

    // Runs call on the page's thread, later, unless the page has been left.
    void Post(std::function<void()> call)
    {
        std::lock_guard lock(mutex_);
        if (context_ != nullptr)
            QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
    }
    void PostToPage(std::function<void(SlotHost&)> call)
    {
        std::lock_guard lock(mutex_);
        if (context_ != nullptr)
            QMetaObject::invokeMethod(
                context_, [page = page_, call = std::move(call)] { call(*page); }, Qt::QueuedConnection);
    }
    // The page's thread, as the worker goes.
    void LeavePage()
    {
        std::lock_guard lock(mutex_);
        context_ = nullptr;
        page_ = nullptr;
    }

    void AddLine(const std::string& line) override
    {
        PostToPage([line](SlotHost& page) { page.AddLine(line); });
    }
    void RewriteLastLine(const std::string& line) override
    {
        PostToPage([line](SlotHost& page) { page.RewriteLastLine(line); });
    }
    void ClearLines() override
    {
        PostToPage([](SlotHost& page) { page.ClearLines(); });
    }
    void ShowFromTop() override
    {
        PostToPage([](SlotHost& page) { page.ShowFromTop(); });
    }
    void ShowLoaderName(const std::string& text) override
    {
        PostToPage([text](SlotHost& page) { page.ShowLoaderName(text); });
    }
    void ShowMessageBox(const std::string& text, const std::string& caption) override
    {
        PostToPage([text, caption](SlotHost& page) { page.ShowMessageBox(text, caption); });
    }

private:
    std::mutex mutex_;
    QObject* context_;
    SlotHost* page_;
};

HandheldWorker::HandheldWorker(const DiskLocations& disks, QObject& context, SlotHost& page)
    : shared_(std::make_shared<Shared>(disks, context, page))
{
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
        // this is reached only while the page is there: the page's
        // thread runs the call, and the page leaves before the worker goes.
        shared->Post([this, result, error, ended = std::move(ended)] { Join(result, error, ended); });
        done.set_value();
    });
}

void HandheldWorker::Join(bool result, const std::string& error, const Ended& ended)
{
    thread_.join();
    ended(result, error);
}

}  // namespace brimvo
