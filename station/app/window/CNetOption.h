#pragma once

// 网络配置: the machine's IP address, mask and gateway.

#include <string>

#include <QDialog>

class QLineEdit;

namespace ostrevan {

class CNetOption : public QDialog {
    Q_OBJECT
public:
    CNetOption(const std::string& ipAddress, const std::string& ipMask, const std::string& ipGateway,
               QWidget* parent = nullptr);

    std::string IpAddress() const { return m_Texts[0]; }
    std::string IpMask() const { return m_Texts[1]; }
    std::string IpGateway() const { return m_Texts[2]; }

    // Refuses, with a message, a text that is not four numbers of 0 to 255.
    void accept() override;

private:
    QLineEdit* m_Edits[3];
    std::string m_Texts[6];  // the three used, three spare
};

}  // namespace ostrevan
