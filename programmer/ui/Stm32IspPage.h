#pragma once

// The main window's STM32 boot-loader page (tab sheet tsSTMISP): the four
// command buttons, the programming check boxes and the option-byte edits.
// The window wires the command buttons to the engine.

#include "MainFormSettings.h"
#include "Stm32OptionBytes.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brimvo {


class Stm32IspPage : public QWidget {
    Q_OBJECT
public:
    explicit Stm32IspPage(QWidget* parent = nullptr);

    // The engine's 16-byte block from the eight option-byte edits.
    Stm32OptionBlock OptionBlockOfEdits() const;
    // The edits' texts in the settings key's order.
    OptionByteTexts OptionTextsOfEdits() const;
    // The edits show the block's values (the complements are not shown).
    void ShowOptionBlock(const Stm32OptionBlock& block);

    void cbSTMExecAfterFlashClick();
    void cbAutoProgramClick();

    void ApplySettings(const MainFormSettings& settings);
    void CollectSettings(MainFormSettings& settings) const;

    QPushButton* btnReadStm32Info = nullptr;
    QPushButton* btnSTM32Erase = nullptr;
    QPushButton* btnStartSTM32ISP = nullptr;
    QPushButton* btnReadChip = nullptr;
    QGroupBox* gbOptionBytes = nullptr;
    QLabel* lbOptionBytesReadProtect = nullptr;
    QLabel* lbOptionBytesWriteProtect = nullptr;
    QLabel* lbOptionBytesUSER = nullptr;
    QLabel* lbOptionBytesData = nullptr;
    QLineEdit* medSTMRDP = nullptr;
    QLineEdit* medSTMWRP3 = nullptr;
    QLineEdit* medSTMWRP2 = nullptr;
    QLineEdit* medSTMWRP1 = nullptr;
    QLineEdit* medSTMWRP0 = nullptr;
    QLineEdit* medSTMUSER = nullptr;
    QLineEdit* medSTMDATA1 = nullptr;
    QLineEdit* medSTMDATA0 = nullptr;
    QCheckBox* cbSTMWriteOption = nullptr;
    QPushButton* btnSettingGuide = nullptr;
    QCheckBox* cbVerify = nullptr;
    QCheckBox* cbSTMExecAfterFlash = nullptr;
    QCheckBox* cbUseRamIsp = nullptr;
    QCheckBox* cbAutoProgram = nullptr;

private:
    // In the option area's order: RDP, USER, DATA0, DATA1, WRP0 to WRP3.
    std::array<QLineEdit*, 8> OptionEditsInAreaOrder() const;
    // In the settings key's order: RDP, WRP3 to WRP0, USER, DATA1, DATA0.
    std::array<QLineEdit*, 8> OptionEditsInKeyOrder() const;
};

}  // namespace brimvo
