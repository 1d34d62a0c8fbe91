#pragma once

// A frame host without a window: posted tasks wait in a queue until the
// test runs them on its own thread (the "window's thread"), and every call
// is recorded.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame_host.h"

namespace stationtest {

class RecordingHost : public ostrevan::IFrameHost {
public:
    // Runs what was posted so far; returns how many tasks ran.
    int Pump()
    {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_Mutex);
            tasks.swap(m_Tasks);
        }
        for (auto& task : tasks)
            task();
        return static_cast<int>(tasks.size());
    }

    // Takes what was posted so far without running it, so that a test can
    // run it after what comes next.
    std::deque<std::function<void()>> TakePosted()
    {
        std::lock_guard lock(m_Mutex);
        return std::exchange(m_Tasks, {});
    }

    void Post(std::function<void()> task) override
    {
        std::lock_guard lock(m_Mutex);
        m_Tasks.push_back(std::move(task));
    }
    void ShowMessage(const std::string& text, ostrevan::MessageIcon) override { messages.push_back(text); }
    // Takes the next scripted answer (Cancel when none is left).
    bool AskOkCancel(const std::string& text, ostrevan::MessageIcon icon) override
    {
        questions.push_back(text);
        questionIcons.push_back(icon);
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ConfirmMessage(const std::string& text, ostrevan::MessageIcon) override
    {
        messages.push_back(text);
        if (onConfirm)
            onConfirm(text);
    }
    int AskCalibrationWarning(const std::string& text) override
    {
        warnings.push_back(text);
        return onWarning ? onWarning(text) : 0;
    }
    void StartTimer(int id, int periodMs) override { timers[id] = periodMs; }
    void KillTimer(int id) override { timers.erase(id); }
    void ShowStatus(const ostrevan::StatusBarFields& fields) override
    {
        status = fields;
        statusHistory.push_back(fields);
    }
    void AddSerialLine(const std::string& line) override
    {
        std::lock_guard lock(m_Mutex);
        serialLines.push_back(line);
    }
    void AddErrorLine(const std::string& text) override
    {
        std::lock_guard lock(m_Mutex);
        errorLines.push_back(text);
    }
    void SetOutputLineLimit(int limit) override { lineLimit = limit; }
    // The error lines so far, which any thread may be adding to.
    std::vector<std::string> ErrorLines()
    {
        std::lock_guard lock(m_Mutex);
        return errorLines;
    }
    int CurrentTab() const override { return currentTab; }
    void UpdateCurrentPage(int type) override { pageCalls.push_back("current " + std::to_string(type)); }
    void UpdatePages(int selector, int type) override
    {
        pageCalls.push_back("update " + std::to_string(selector) + " " + std::to_string(type));
    }
    void ResetPages(int selector) override { pageCalls.push_back("reset " + std::to_string(selector)); }
    void LoadPageSettings(int selector, const ostrevan::CONFIG_PATHS&) override
    {
        pageCalls.push_back("load " + std::to_string(selector));
    }

    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<ostrevan::MessageIcon> questionIcons;
    std::deque<bool> answers;
    std::map<int, int> timers;
    ostrevan::StatusBarFields status;
    std::vector<ostrevan::StatusBarFields> statusHistory;  // every status shown, in order
    std::vector<std::string> serialLines;
    std::vector<std::string> errorLines;
    int lineLimit = 10;
    int currentTab = 0;
    std::vector<std::string> pageCalls;
    // What the operator does at a confirmed message and a calibration warning.
    std::function<void(const std::string&)> onConfirm;
    std::function<int(const std::string&)> onWarning;
    std::vector<std::string> warnings;

private:
    std::mutex m_Mutex;
    std::deque<std::function<void()>> m_Tasks;
};

// Plays the window's thread until the condition holds.
inline bool PumpUntil(RecordingHost& host, const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        host.Pump();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace stationtest
