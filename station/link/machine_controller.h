#pragma once

// The object the station's frame embeds: the link to the machine plus the
// data log with its folders and text logs, and the few operations the
// frame calls on top of the link.

#include <functional>
#include <string>

#include "data_log.h"
#include "machine_link.h"

namespace ostrevan {

// What the controller's operations need of the command side of the link:
// the command channel's state and serial-number request, and the learning
// worker's thread and results. The owner installs them once the command
// channel and the worker are running; until then the channel counts as not
// connected.
struct ControllerCommandSide {
    std::function<bool()> isConnected;
    std::function<int(std::string&)> readSerialNumber;  // request 0x0703: 0 or more on success
    std::function<void()> forgetLearningThread;         // the running request ends on its own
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
    void SetCommandSide(ControllerCommandSide side);

    // False when the command channel is not connected; else the serial
    // number request, true when it succeeded.
    bool ReadSerialNumber(std::string& text);
    // False when the command channel is not connected; else the learning
    // thread is let go and the worker's result becomes -1.
    bool AbortAdaptiveLearning();
    bool AbortTapeLearning();
    // "<save folder>/<batch folder>".
    std::string GetBatchPath() const;

private:
    bool CommandConnected() const;

    CDataLog m_DataLog;
    std::string m_ErrLogPath;
    std::string m_SnLogPath;
    ControllerCommandSide m_CommandSide;
};

}  // namespace ostrevan
