/*
 * Asks the operator, modally, how a failed calibration step goes on. Each of the three buttons
 * sets the answer and closes the dialog, and Ask returns that answer. Ask resets the answer to
 * kAbort before showing, so any close that bypasses the buttons reports abort.
 */
#include "CCISAdjustInfoDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrevan {

CCISAdjustInfoDlg::CCISAdjustInfoDlg(QWidget* parent) : QDialog(parent), m_Text(new QLabel)
{
    setWindowTitle("警告");
    m_Text->setObjectName("InfoText");
    m_Text->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    const auto addButton = [this, buttons](const char* name, const char* text, int result) {
        auto* button = new QPushButton(text);
        button->setObjectName(name);
        // Keeps Enter from pressing a button just because it has focus.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, result] { Choose(result); });
        buttons->addWidget(button);
    };
    addButton("Restart", "重新开始", kStartOver);
    addButton("Retry", "重试", kRetry);
    addButton("Abort", "中止调试", kAbort);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Text);
    layout->addLayout(buttons);
}

int CCISAdjustInfoDlg::Ask(const std::string& text)
{
    m_Result = kAbort;
    m_Text->setText(QString::fromStdString(text));
    exec();  // Esc and the close box reject: kAbort stays
    return m_Result;
}

void CCISAdjustInfoDlg::Choose(int result)
{
    m_Result = result;
    // Abort closes as rejected and the other two as accepted; Ask returns m_Result, not exec's
    // code.
    done(result == kAbort ? QDialog::Rejected : QDialog::Accepted);
}

}  // namespace ostrevan
