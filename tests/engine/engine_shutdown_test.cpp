// Destroying the engine while a mission runs: the mission and the thread
// end, also while the engine waits for a window that cannot answer because
// its thread is the one destroying the engine.

#include "rscom.h"

#include "HangGuard.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace brimvo::test {
namespace {

using namespace std::chrono_literals;
using testsupport::HangGuard;
using testsupport::PtyPair;

// A window that runs no report until the engine says it is stopping (a
// blocking window), or runs each at once.
class WindowHost final : public EngineHost {
public:
    explicit WindowHost(bool blocking) : blocking_(blocking) {}

    void ShowEngineMessage(const std::string&) override { Report(); }
    void ShowEngineProgress(std::int32_t) override { Report(); }
    void DeleteLastResultLine() override { Report(); }
    void IncrementSerialNo() override { Report(); }
    void ClearResultLines() override { Report(); }
    EngineControls ReadControls() override { return {}; }
    void WriteEd1Text(const std::string&) override { Report(); }
    void AppendProgramLog(const std::string&) override {}
    void Beep(std::uint32_t, std::uint32_t) override {}
    void EngineStopping() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

    bool WaitForReports(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return reports_ >= count; });
    }
    int ReportsAfterStopping()
    {
        std::lock_guard lock(mutex_);
        return reportsAfterStopping_;
    }

private:
    void Report()
    {
        std::unique_lock lock(mutex_);
        ++reports_;
        if (stopping_)
            ++reportsAfterStopping_;
        changed_.notify_all();
        if (blocking_)
            changed_.wait(lock, [this] { return stopping_; });
    }

    const bool blocking_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    int reports_ = 0;
    int reportsAfterStopping_ = 0;
};

TEST(EngineShutdown, DestroyingTheEngineEndsARunningConnectAndItsThread)
{
    for (const bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "the window cannot answer" : "the window answers");
        PtyPair pty;  // no chip answers: the connect goes on counting
        WindowHost host(blocking);
        auto engine = std::make_unique<rscom>();
        engine->SetHost(&host);
        engine->PortName = pty.SlaveName();
        engine->Baud = 115200;
        engine->StartThread();
        ASSERT_TRUE(engine->StartMission(missions::StmReadInfo));
        // Blocking: the engine now waits in its first report.
        ASSERT_TRUE(host.WaitForReports(blocking ? 1 : 3));
        {
            HangGuard guard(30s, "destroying an engine during a connect");
            engine.reset();
        }
        // At most a report already under way reached the window, and the
        // port is free again.
        EXPECT_LE(host.ReportsAfterStopping(), 1);
        const auto other = std::make_unique<rscom>();
        other->PortName = pty.SlaveName();
        EXPECT_EQ(other->Link().OpenPort(115200), 0);
    }
}

TEST(EngineShutdown, AnIdleOrNeverStartedEngineIsDestroyedAtOnce)
{
    WindowHost host(true);
    for (const bool started : {true, false}) {
        auto engine = std::make_unique<rscom>();
        engine->SetHost(&host);
        if (started)
            engine->StartThread();
        HangGuard guard(30s, "destroying an idle engine");
        engine.reset();
    }
    EXPECT_EQ(host.ReportsAfterStopping(), 0);
}

}  // namespace
}  // namespace brimvo::test
