#include "CNetOption.h"

#include <arpa/inet.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>

namespace ostrevan {

namespace {

const char* const kLabels[3] = {"IP地址", "子网掩码", "网关"};

// Four decimal numbers of 0 to 255, as the link's socket reads an address.
bool IsDottedAddress(const QString& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.toStdString().c_str(), &address) == 1;
}

}  // namespace

CNetOption::CNetOption(const std::string& ipAddress, const std::string& ipMask, const std::string& ipGateway,
                       QWidget* parent)
    : QDialog(parent), m_Texts{ipAddress, ipMask, ipGateway}
{
    setWindowTitle("网络配置");
    // Four numbers of up to three digits, as an address control takes them.
    const QRegularExpression address(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
    const char* names[3] = {"IpAddress", "IpMask", "IpGateway"};
    auto* form = new QFormLayout(this);
    for (int i = 0; i < 3; ++i) {
        m_Edits[i] = new QLineEdit(QString::fromStdString(m_Texts[i]));
        m_Edits[i]->setObjectName(names[i]);
        m_Edits[i]->setValidator(new QRegularExpressionValidator(address, m_Edits[i]));
        form->addRow(kLabels[i], m_Edits[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// The validator lets half-typed texts through ("192.168", "999.1.1.1");
// only four numbers of 0 to 255 leave the dialog.
void CNetOption::accept()
{
    for (int i = 0; i < 3; ++i) {
        QLineEdit* edit = m_Edits[i];
        if (IsDottedAddress(edit->text()))
            continue;
        auto* box = new QMessageBox(QMessageBox::Critical, "网络配置",
                                    QString("%1不正确，请输入四个0到255之间的数，以“.”隔开！").arg(kLabels[i]),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        edit->setFocus();
        edit->selectAll();
        return;
    }
    for (int i = 0; i < 3; ++i)
        m_Texts[i] = m_Edits[i]->text().toStdString();
    QDialog::accept();
}

}  // namespace ostrevan
