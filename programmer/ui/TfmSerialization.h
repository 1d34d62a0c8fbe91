#pragma once

// The serialisation dialog: whether the user's library is handed each chip's
// image before it is written, and which library. Its controls are the
// settings; the engine gets them with each mission.

#include "SerializationSettings.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brimvo {

class TfmSerialization : public QDialog {
    Q_OBJECT
public:
    // Reads section fmSerialization of the settings file (made empty when missing).
    explicit TfmSerialization(const std::string& settingsPath, QWidget* parent = nullptr);

    SerializationSettings Settings() const;

    // Set by the main window before the dialog is shown.
    int LanguageIndex = 0;

    QCheckBox* cbEnableSerialization = nullptr;
    QGroupBox* gbDLL = nullptr;
    QLineEdit* edBrimvoDllFileName = nullptr;
    QPushButton* bitbtnOpenFile = nullptr;
    QLabel* lbDllInfo = nullptr;
    QPushButton* btnOk = nullptr;

    void FormShow();
    // Puts a chosen library's path into the edit (refused unless absolute).
    void SetLibraryPath(const QString& path);

signals:
    // The main window's open dialog picks the library.
    void OpenFileRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void CreateControls();
    bool AcceptLibraryPath();

    QString acceptedPath_;
};

}  // namespace brimvo
