#pragma once

// The voltage dialog of a digital potentiometer (数字电位器调试).

#include <QDialog>

class QLineEdit;

namespace ostrevan {

class CDignetSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDignetSettingDlg(QWidget* parent = nullptr);

    // The typed voltage as a decimal number (0 when nothing was typed).
    int Voltage() const;

private:
    QLineEdit* m_Edit;
};

}  // namespace ostrevan
