#pragma once

// The object the station's frame embeds: the link to the machine plus the
// data log with its folders and text logs, and the few operations the
// frame calls on top of the link.

#include <functional>
#include <string>

#include "data_log.h"
#include "machine_link.h"

namespace ostrevan {

// What the learning aborts need of the learning worker: let its thread go
// (the running request ends on its own) and set its results. The owner
// installs them once the worker runs; without them an abort only answers.
struct LearningControl {
    std::function<void()> forgetLearningThread;
    std::function<void(int)> setAdaptiveResult;
    std::function<void(int)> setTapeResult;
};

class CMachineController : public CMachineLink {
public:
    using ErrorTextCallback = CDataLog::ErrorTextCallback;

    // Makes <base>/Log when it is missing; throws std::runtime_error with
    // the operator's text "Log文件夹丢失且无法创建！" when it cannot, and the
    // program then ends with exit code 1.
    explicit CMachineController(SerialDeviceFolders folders = {});
    ~CMachineController() override;

    CDataLog& DataLog() { return m_DataLog; }
    const std::string& ErrLogPath() const { return m_ErrLogPath; }
    const std::string& SnLogPath() const { return m_SnLogPath; }
    // Where the data log reports an error log it cannot open (the output
    // pane's error list).
    void SetErrorTextCallback(ErrorTextCallback callback);
    void SetLearningControl(LearningControl control);

    // False when the command channel is not connected; else the serial
    // number request (0x0703), true when it succeeded.
    bool ReadSerialNumber(std::string& text);
    // False when the command channel is not connected; else the learning
    // thread is let go and the worker's result becomes -1.
    bool AbortAdaptiveLearning();
    bool AbortTapeLearning();
    // "<save folder>/<batch folder>".
    std::string GetBatchPath() const;

private:
    bool AbortLearning(const std::function<void(int)>& setResult);

    CDataLog m_DataLog;
    std::string m_ErrLogPath;
    std::string m_SnLogPath;
    LearningControl m_Learning;
};

}  // namespace ostrevan
