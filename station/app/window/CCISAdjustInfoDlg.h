#pragma once

// 警告: how the CIS calibration goes on after a failed step.

#include <string>

#include <QDialog>

class QLabel;

namespace ostrevan {

class CCISAdjustInfoDlg : public QDialog {
    Q_OBJECT
public:
    // The operator's choices.
    static constexpr int kAbort = 0;      // 中止调试 (also Esc and the close box)
    static constexpr int kStartOver = 1;  // 重新开始
    static constexpr int kRetry = 2;      // 重试

    explicit CCISAdjustInfoDlg(QWidget* parent = nullptr);

    // Shows the text modally; the operator's choice.
    int Ask(const std::string& text);
    int Result() const { return m_Result; }

private:
    void Choose(int result);

    QLabel* m_Text;
    int m_Result = kAbort;
};

}  // namespace ostrevan
