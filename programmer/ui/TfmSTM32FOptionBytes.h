#pragma once

// The STM32F option-byte dialog: the eight option bytes as two-digit edits,
// USER and WRP0-WRP3 also as eight boxes each (checked = bit 0). It keeps no
// settings: the main window copies its edits in and, on OK, back out.

#include "Stm32OptionBytes.h"

#include <QDialog>

#include <array>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace brimvo {

class TfmSTM32FOptionBytes : public QDialog {
    Q_OBJECT
public:
    explicit TfmSTM32FOptionBytes(QWidget* parent = nullptr);

    Stm32OptionBlock OptionBytes{};
    std::uint8_t Updating = 0;
    int Language = 0;

    void ShowOptionBytes();
    void ReadOptionBytes();
    void UpdateUserBitCaptions(int language);
    void FormShow();

    QGroupBox* gbRDPByte = nullptr;
    QLabel* lbRDPValue = nullptr;
    QLineEdit* medSTMRDP = nullptr;
    QPushButton* btnRDP2A5 = nullptr;
    QPushButton* btnRDP2FF = nullptr;
    QPlainTextEdit* memoRDPdes = nullptr;
    QGroupBox* gbUserByte = nullptr;
    QLabel* lbUserValue = nullptr;
    QLineEdit* medSTMUSER = nullptr;
    QPushButton* btnUser2FF = nullptr;
    std::array<QCheckBox*, 8> cbUSERBit{};
    QLabel* lbNotUsedUserBits = nullptr;
    QGroupBox* gbDataBytes = nullptr;
    QLineEdit* medSTMDATA0 = nullptr;
    QLineEdit* medSTMDATA1 = nullptr;
    QLabel* lbDataBytesdes = nullptr;
    QGroupBox* gbWRPBytes = nullptr;
    std::array<QLineEdit*, 4> medSTMWRP{};
    std::array<std::array<QCheckBox*, 8>, 4> cbWRPBit{};
    QPushButton* btnAllDefault = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateRdpGroup();
    void CreateUserGroup();
    void CreateDataGroup();
    void CreateWrpGroup();
    // The edits in the order of the option area: RDP, USER, DATA0, DATA1, WRP0-WRP3.
    std::array<QLineEdit*, 8> AreaEdits() const;
    void EditChanged(QLineEdit* edit, const std::array<QCheckBox*, 8>& boxes, bool user);
    void BoxClicked(QLineEdit* edit, const std::array<QCheckBox*, 8>& boxes, bool user);
};

}  // namespace brimvo
