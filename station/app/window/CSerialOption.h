#pragma once

// 串口配置: the console's port, chosen from the ports of this machine.

#include <string>
#include <vector>

#include <QDialog>

class QComboBox;

namespace ostrevan {

class CSerialOption : public QDialog {
    Q_OBJECT
public:
    CSerialOption(const std::vector<std::string>& ports, const std::string& comName, QWidget* parent = nullptr);

    // The combo box's text once accepted; empty when none was chosen.
    std::string ComName() const { return m_ComName; }

    void accept() override;

private:
    QComboBox* m_Ports;
    std::string m_ComName;
};

}  // namespace ostrevan
