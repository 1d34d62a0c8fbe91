// The link object's network operations: starting and dropping the command
// and data channels, the machine's clock and its settings block.

#include <ctime>
#include <iostream>

#include "machine_link.h"
#include "md5.h"

namespace ostrevan {

namespace {

constexpr int kSettingsReadAttempts = 3;

}  // namespace

bool CMachineLink::StartNetwork(const NETWORK_PARAMS& params)
{
    m_CommandChannel.SetParams(params);
    m_DataChannel.SetParams(params);
    m_DataChannel.Stop();
    m_DataChannel.Start();
    // A restart must reach the machine at the new address: the open
    // connection would otherwise carry on with the old one.
    m_CommandChannel.Stop();
    m_CommandChannel.CloseConnection();
    m_CommandChannel.Start();
    return true;
}

bool CMachineLink::CloseNetwork()
{
    m_CommandChannel.CloseConnection();
    m_DataChannel.CloseConnection();
    return true;
}

bool CMachineLink::SetMachineTime()
{
    if (!m_CommandChannel.IsConnected())
        return false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return m_CommandChannel.SetMachineTime(static_cast<std::uint16_t>(local.tm_year + 1900),
                                           static_cast<std::uint16_t>(local.tm_mon + 1),
                                           static_cast<std::uint16_t>(local.tm_mday),
                                           static_cast<std::uint16_t>(local.tm_hour),
                                           static_cast<std::uint16_t>(local.tm_min),
                                           static_cast<std::uint16_t>(local.tm_sec))
           >= 0;
}

bool CMachineLink::ReadMachineSettings(std::array<std::uint8_t, kSettingsBodySize>& body)
{
    if (!m_CommandChannel.IsConnected())
        return false;
    for (int attempt = 0; attempt < kSettingsReadAttempts; ++attempt) {
        MACHINE_SETTINGS block;
        if (m_CommandChannel.ReadSettingsBlock(block) < 0)
            return false;
        std::array<std::uint8_t, kMd5Size> digest{};
        Md5Digest(digest, block.body.data(), block.body.size());
        if (digest == block.digest) {
            body = block.body;
            return true;
        }
    }
    ShowMessage("读取机器设置时MD5校验失败！");
    return false;
}

bool CMachineLink::WriteMachineSettings(const MACHINE_SETTINGS& block)
{
    if (!m_CommandChannel.IsConnected())
        return false;
    const int status = m_CommandChannel.WriteSettingsBlock(block);
    if (status < 0)
        return false;
    switch (status) {
    case 0:
        return true;
    case 1:
        ShowMessage("设置机器设置时MD5校验失败！");
        break;
    case 2:
        ShowMessage("设置机器设置时数据长度不符！");
        break;
    case 3:
        ShowMessage("设置机器设置时存储失败！");
        break;
    default:
        ShowMessage("设置机器设置时遭遇未知错误！");
        break;
    }
    return false;
}

// Without a window the message goes to standard error, so it is never lost.
void CMachineLink::ShowMessage(const std::string& text)
{
    if (m_MessageCallback)
        m_MessageCallback(text);
    else
        std::cerr << text << "\n";
}

}  // namespace ostrevan
