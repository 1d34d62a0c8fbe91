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
}

// The link's threads call into the data log through the frame's callbacks,
// so they end before the data log goes.
CMachineController::~CMachineController()
{
    CloseSerialPort();
}

void CMachineController::SetErrorTextCallback(ErrorTextCallback callback)
{
    m_DataLog.SetErrorTextCallback(std::move(callback));
}

void CMachineController::SetCommandSide(ControllerCommandSide side)
{
    m_CommandSide = std::move(side);
}

bool CMachineController::CommandConnected() const
{
    return m_CommandSide.isConnected && m_CommandSide.isConnected();
}

bool CMachineController::ReadSerialNumber(std::string& text)
{
    if (!CommandConnected() || !m_CommandSide.readSerialNumber)
        return false;
    return m_CommandSide.readSerialNumber(text) >= 0;
}

bool CMachineController::AbortAdaptiveLearning()
{
    if (!CommandConnected())
        return false;
    if (m_CommandSide.forgetLearningThread)
        m_CommandSide.forgetLearningThread();
    if (m_CommandSide.setAdaptiveResult)
        m_CommandSide.setAdaptiveResult(-1);
    return true;
}

bool CMachineController::AbortTapeLearning()
{
    if (!CommandConnected())
        return false;
    if (m_CommandSide.forgetLearningThread)
        m_CommandSide.forgetLearningThread();
    if (m_CommandSide.setTapeResult)
        m_CommandSide.setTapeResult(-1);
    return true;
}

std::string CMachineController::GetBatchPath() const
{
    return m_DataLog.BatchPath();
}

}  // namespace ostrevan
