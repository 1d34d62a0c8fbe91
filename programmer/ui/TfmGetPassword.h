#pragma once

// The password dialog of the handheld's three passwords: the password typed
// twice, hidden unless the operator asks to see it (then also shown as
// hexadecimal bytes). The caller sets Language and Subject, shows it modally
// and takes Password when it closes with OK, then wipes it.

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace brimvo {

class TfmGetPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfmGetPassword(QWidget* parent = nullptr);

    std::string Subject;   // what is asked for
    std::string Password;  // the accepted password, in the Chinese code page (GBK)
    int Language = 0;

    void FormShow();
    void ApplyLanguage(int language);
    void btnOkClick();
    void cbShowPwdClick();
    void meInputPwdChange();

    QLabel* lbInputPwd = nullptr;
    QLabel* lbRepeatPwd = nullptr;
    QLineEdit* meInputPwd = nullptr;
    QLineEdit* meRepeatPwd = nullptr;
    QCheckBox* cbShowPwd = nullptr;
    QLabel* lbHex = nullptr;
    // Holds lbHex: four lines high, scrolled for a longer entry.
    QScrollArea* HexView = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void ClearEdits();
};

}  // namespace brimvo
