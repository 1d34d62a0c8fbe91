#include "machine_controller.h"

#include <stdexcept>

#include "station_folders.h"

namespace ostrevan {

CMachineController::CMachineController(SerialDeviceFolders folders) : CMachineLink(std::move(folders))
{
    std::string base = GetBaseFolder();
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string logFolder = base + "/Log";
    if (MakeFolderTree(logFolder) != 0)
        throw std::runtime_error("Log文件夹丢失且无法创建！");
    m_ErrLogPath = logFolder + "/ErrLog.txt";
    m_SnLogPath = logFolder + "/SNLog.txt";
    m_DataLog.SetLogFiles(m_ErrLogPath, m_SnLogPath);
    // The worker lets its learning thread go by itself: the next start or
    // its destruction joins it.
    m_Learning.setAdaptiveResult = [this](int) { UpgradeWorker().AbortAdaptiveLearning(); };
    m_Learning.setTapeResult = [this](int) { UpgradeWorker().AbortTapeLearning(); };
}

// The link's threads call into the data log through the frame's callbacks,
// so every one of them ends before the data log goes.
CMachineController::~CMachineController()
{
    DataChannel().Stop();
    CommandChannel().Stop();
    CloseSerialPort();
}

void CMachineController::SetErrorTextCallback(ErrorTextCallback callback)
{
    m_DataLog.SetErrorTextCallback(std::move(callback));
}

void CMachineController::SetLearningControl(LearningControl control)
{
    m_Learning = std::move(control);
}

bool CMachineController::ReadSerialNumber(std::string& text)
{
    if (!CommandChannel().IsConnected())
        return false;
    return CommandChannel().ReadSerialNumber(text) >= 0;
}

bool CMachineController::AbortLearning(const std::function<void(int)>& setResult)
{
    if (!CommandChannel().IsConnected())
        return false;
    if (m_Learning.forgetLearningThread)
        m_Learning.forgetLearningThread();
    if (setResult)
        setResult(-1);
    return true;
}

bool CMachineController::AbortAdaptiveLearning()
{
    return AbortLearning(m_Learning.setAdaptiveResult);
}

bool CMachineController::AbortTapeLearning()
{
    return AbortLearning(m_Learning.setTapeResult);
}

std::string CMachineController::GetBatchPath() const
{
    return m_DataLog.BatchPath();
}

}  // namespace ostrevan
