#pragma once

// The programming-count dialog: how many chips the handheld may program from
// a project, and the limit password that must match the handheld's. The
// project builder reads both edits; only the count is kept in the settings
// file, the password lasts until the program ends.

#include <QDialog>

#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace brimvo {

class PrivateProfile;

class TfmProgCount : public QDialog {
    Q_OBJECT
public:
    // Reads its section of the settings file (created empty when missing).
    explicit TfmProgCount(const std::string& settingsPath, QWidget* parent = nullptr);

    // Set by the menu handler before the dialog is shown.
    int Language = 0;

    // Its section, written by the main window when it closes.
    void WriteSettings(PrivateProfile& profile) const;

    void FormShow();
    void btnOkClick();

    QLabel* lbProgCount = nullptr;
    QLineEdit* medProgCount = nullptr;
    QPushButton* btnOk = nullptr;
    QGroupBox* gbProgCountPwd = nullptr;
    QPlainTextEdit* memoPwdDes = nullptr;
    QLineEdit* medProgCountPwd = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(const std::string& settingsPath);
};

}  // namespace brimvo
