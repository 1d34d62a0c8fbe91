#include "CNetOption.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace ostrevan {

CNetOption::CNetOption(const std::string& ipAddress, const std::string& ipMask, const std::string& ipGateway,
                       QWidget* parent)
    : QDialog(parent), m_Texts{ipAddress, ipMask, ipGateway}
{
    setWindowTitle("网络配置");
    // Four numbers of up to three digits, as an address control takes them.
    const QRegularExpression address(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
    const char* names[3] = {"IpAddress", "IpMask", "IpGateway"};
    auto* form = new QFormLayout(this);
    const char* labels[3] = {"IP地址", "子网掩码", "网关"};
    for (int i = 0; i < 3; ++i) {
        m_Edits[i] = new QLineEdit(QString::fromStdString(m_Texts[i]));
        m_Edits[i]->setObjectName(names[i]);
        m_Edits[i]->setValidator(new QRegularExpressionValidator(address, m_Edits[i]));
        form->addRow(labels[i], m_Edits[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void CNetOption::accept()
{
    for (int i = 0; i < 3; ++i)
        m_Texts[i] = m_Edits[i]->text().toStdString();
    QDialog::accept();
}

}  // namespace ostrevan
