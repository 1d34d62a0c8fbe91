/*
 * Offers this machine's ports in an editable combo box, with the current name preselected when it
 * is listed, beside a fixed read-only baud rate. On OK the trimmed combo text becomes the port
 * name.
 */
#include "CSerialOption.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace ostrevan {

CSerialOption::CSerialOption(const std::vector<std::string>& ports, const std::string& comName, QWidget* parent)
    : QDialog(parent), m_Ports(new QComboBox), m_ComName(comName)
{
    setWindowTitle("串口配置");
    m_Ports->setObjectName("ComName");
    // Editable, so that a port the machine does not list (a pseudo-terminal)
    // can be typed in.
    m_Ports->setEditable(true);
    for (const std::string& port : ports)
        m_Ports->addItem(QString::fromStdString(port));
    // findText returns −1 for a name that is not listed, which leaves nothing selected.
    m_Ports->setCurrentIndex(m_Ports->findText(QString::fromStdString(comName)));
    if (m_Ports->currentIndex() < 0)
        m_Ports->setEditText("");
    auto* baud = new QLineEdit("115200");
    baud->setObjectName("BaudRate");
    // The baud rate is only shown; accept never reads it.
    baud->setReadOnly(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow("串口名称", m_Ports);
    form->addRow("波特率", baud);
    form->addRow(buttons);
}

void CSerialOption::accept()
{
    // For example, " /dev/ttyS0 " is kept as "/dev/ttyS0", and a blank field gives an empty name.
    m_ComName = m_Ports->currentText().trimmed().toStdString();
    QDialog::accept();
}

}  // namespace ostrevan
