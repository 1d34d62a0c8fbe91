/*
 * A dialog that asks for one voltage. It has a single edit that accepts digits only, plus OK and
 * Cancel, and Voltage turns the typed text into a number through ReadVoltage.
 */
#include "CDignetSettingDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "debug_page_rules.h"

namespace ostrevan {

CDignetSettingDlg::CDignetSettingDlg(QWidget* parent) : QDialog(parent), m_Edit(new QLineEdit(this))
{
    setWindowTitle("数字电位器调试");
    m_Edit->setObjectName("1066");
    // The pattern also matches an empty text, so OK can be pressed with nothing typed.
    m_Edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_Edit));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("输入电压值", this));
    layout->addWidget(m_Edit);
    layout->addWidget(buttons);
}

int CDignetSettingDlg::Voltage() const
{
    return ReadVoltage(m_Edit->text().toStdString());
}

}  // namespace ostrevan
