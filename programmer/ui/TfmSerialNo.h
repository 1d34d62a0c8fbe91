#pragma once

// The serial-number dialog. Its controls are the settings: the main window
// rebuilds SerialNoRecord from them at every use and writes each new number
// back into medInit.

#include "SerialNumbers.h"

#include <QDialog>
#include <QPoint>

#include <map>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace brimvo {

class RadioGroup;

class TfmSerialNo : public QDialog {
    Q_OBJECT
public:
    // Reads section fmSerialNoSetting of the settings file (made empty when missing).
    explicit TfmSerialNo(const std::string& settingsPath, QWidget* parent = nullptr);

    SerialNoSettings Settings() const;
    // Shows the section as the settings file holds it now.
    void ShowFileSection(const SerialNoSettings& section);
    // Shows the number the file holds now, unless the operator has changed
    // medInit.
    void ShowFileNumber(const std::string& text);
    // The section as the settings file held it when this window last read
    // or wrote it: a control that differs from it is the operator's change,
    // the only thing the window writes back (SerialNoStep.h).
    SerialNoSettings FileSection;

    // Set by the main window before the dialog is shown.
    int LanguageIndex = 0;

    QCheckBox* cbUseID = nullptr;
    QGroupBox* gbSerial = nullptr;
    QLabel* lbAddress = nullptr;
    QLabel* lbLength = nullptr;
    QLabel* lbInit = nullptr;
    QLabel* lbIncLen = nullptr;
    QLabel* lbIncFormat = nullptr;
    QLineEdit* medAddress = nullptr;
    QLineEdit* medLength = nullptr;
    QLineEdit* medInit = nullptr;
    QLineEdit* medIncLen = nullptr;
    QComboBox* cbSerialNoFormat = nullptr;
    RadioGroup* rgSnInFlashOrEeprom = nullptr;
    RadioGroup* rgEndian = nullptr;
    QPlainTextEdit* memoHex = nullptr;
    QPushButton* btnTestIncSerialInfo = nullptr;
    QPushButton* btnOk = nullptr;

signals:
    // The demonstration: the main window steps the number and shows the result.
    void IncrementDemoRequested();

public:
    void cbUseIDClick();
    void btnOkClick();
    void FormShow();
    void ShowDemoText(const std::string& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void done(int result) override;

private:
    void CreateControls();
    void ApplySettings(const SerialNoSettings& settings);
    // A number edit whose text cannot be read gets its last good text back,
    // with a message; false then.
    bool AcceptNumberEdit(QLineEdit* edit);

    std::map<QLineEdit*, QString> acceptedTexts_;
    // Where the frame was when the dialog last closed.
    std::optional<QPoint> framePlace_;
};

}  // namespace brimvo
