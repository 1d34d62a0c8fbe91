#include "EngineHostRelay.h"

#include "rscom.h"

#include <QCoreApplication>
#include <QThread>

namespace brimvo {

EngineHostRelay& EngineHostRelay::Instance()
{
    // Never destroyed: the engine thread may still call it while the process ends.
    static auto* relay = new EngineHostRelay;
    return *relay;
}

void EngineHostRelay::Attach(EngineHost* window)
{
    std::lock_guard lock(mutex_);
    window_ = window;
}

void EngineHostRelay::Detach(EngineHost* window)
{
    {
        std::lock_guard lock(mutex_);
        if (window_ == window)
            window_ = nullptr;
    }
    changed_.notify_all();
}

void EngineHostRelay::InstallOn(rscom& engine)
{
    {
        std::lock_guard lock(mutex_);
        engineStopping_ = false;
        engine_ = &engine;
    }
    engine.SetHost(this);
}

void EngineHostRelay::OrderSerialNo(std::optional<SerialNoOrder> order)
{
    std::lock_guard lock(mutex_);
    serialNoOrder_ = std::move(order);
}

std::optional<TakenSerialNo> EngineHostRelay::TakenSerialNumber()
{
    std::lock_guard lock(mutex_);
    return taken_;
}

std::optional<SettledSerialNo> EngineHostRelay::SettledSerialNumber()
{
    std::lock_guard lock(mutex_);
    return settled_;
}

bool EngineHostRelay::TakeSerialNo()
{
    std::optional<SerialNoOrder> order;
    rscom* engine = nullptr;
    {
        std::lock_guard lock(mutex_);
        order = serialNoOrder_;
        engine = engine_;
    }
    if (!order || engine == nullptr)
        return true;
    const LockWait wait{[this, engine] { return engine->StopFlag != 0 || engine->AbortFlag != 0 || Stopping(); },
                        [this](const std::string& line) { ShowEngineMessage(line); }};
    try {
        TakenSerialNo taken = brimvo::TakeSerialNo(*engine, order->SettingsPath, order->Language, wait);
        {
            std::lock_guard lock(mutex_);
            taken_ = taken;
        }
        for (const std::string& line : taken.Lines)
            ShowEngineMessage(line);
        return true;
    } catch (const LockWaitStopped&) {
        return false;
    } catch (const SerialNoRefused& refusal) {
        ShowEngineMessage(refusal.what());
        return false;
    }
}

bool EngineHostRelay::Stopping()
{
    std::lock_guard lock(mutex_);
    return engineStopping_ || window_ == nullptr;
}

void EngineHostRelay::EngineStopping()
{
    {
        std::lock_guard lock(mutex_);
        engineStopping_ = true;
    }
    changed_.notify_all();
}

EngineHost* EngineHostRelay::Window()
{
    std::lock_guard lock(mutex_);
    return window_;
}

void EngineHostRelay::OnWindowThread(std::function<void(EngineHost&)> call, bool wait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    if (QThread::currentThread() == app->thread()) {
        if (EngineHost* window = Window())
            call(*window);
        return;
    }
    auto waiting = std::make_shared<Waiting>();
    // The window attaches and detaches on its own thread, so the pointer
    // taken there stays good while the call runs.
    auto run = [this, call = std::move(call), waiting] {
        EngineHost* window = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!waiting->abandoned)
                window = window_;
        }
        if (window != nullptr)
            call(*window);
        {
            std::lock_guard lock(mutex_);
            waiting->done = true;
        }
        changed_.notify_all();
    };
    QMetaObject::invokeMethod(app, std::move(run), Qt::QueuedConnection);
    if (wait)
        WaitFor(waiting);
}

void EngineHostRelay::WaitFor(const std::shared_ptr<Waiting>& waiting)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting->done || window_ == nullptr || engineStopping_; });
    if (!waiting->done)
        waiting->abandoned = true;
}

void EngineHostRelay::ShowEngineMessage(const std::string& line)
{
    OnWindowThread([line](EngineHost& window) { window.ShowEngineMessage(line); }, true);
}

void EngineHostRelay::ShowEngineProgress(std::int32_t progress)
{
    OnWindowThread([progress](EngineHost& window) { window.ShowEngineProgress(progress); }, true);
}

void EngineHostRelay::DeleteLastResultLine()
{
    OnWindowThread([](EngineHost& window) { window.DeleteLastResultLine(); }, true);
}

void EngineHostRelay::IncrementSerialNo()
{
    OnWindowThread([](EngineHost& window) { window.IncrementSerialNo(); }, true);
}

void EngineHostRelay::MissionEnded(const JobOutcome& outcome)
{
    std::optional<TakenSerialNo> taken;
    std::optional<SerialNoOrder> order;
    {
        std::lock_guard lock(mutex_);
        taken = std::exchange(taken_, std::nullopt);
        order = serialNoOrder_;
        settled_.reset();
    }
    if (taken && order) {
        const SerialNoFate fate = FateOf(outcome, true);
        if (fate == SerialNoFate::Void)
            ShowEngineMessage(VoidSerialNoLine(*taken, outcome, order->Language));
        if (fate == SerialNoFate::Unsent)
            ShowEngineMessage(GiveBackSerialNo(*taken, order->Language,
                                               LockWait{[this] { return Stopping(); },
                                                        [this](const std::string& line) { ShowEngineMessage(line); }}));
        std::lock_guard lock(mutex_);
        settled_ = SettledSerialNo{std::move(*taken), fate};
    }
    OnWindowThread([outcome](EngineHost& window) { window.MissionEnded(outcome); }, true);
}

void EngineHostRelay::ClearResultLines()
{
    OnWindowThread([](EngineHost& window) { window.ClearResultLines(); }, true);
}

EngineControls EngineHostRelay::ReadControls()
{
    auto controls = std::make_shared<EngineControls>();
    OnWindowThread([controls](EngineHost& window) { *controls = window.ReadControls(); }, true);
    return *controls;
}

void EngineHostRelay::WriteEd1Text(const std::string& text)
{
    OnWindowThread([text](EngineHost& window) { window.WriteEd1Text(text); }, true);
}

void EngineHostRelay::AppendProgramLog(const std::string& text)
{
    // Held while writing, so that the window cannot go away meanwhile.
    std::lock_guard lock(mutex_);
    if (window_ != nullptr)
        window_->AppendProgramLog(text);
}

void EngineHostRelay::Beep(std::uint32_t frequencyHz, std::uint32_t durationMs)
{
    OnWindowThread([frequencyHz, durationMs](EngineHost& window) { window.Beep(frequencyHz, durationMs); }, false);
}

}  // namespace brimvo
