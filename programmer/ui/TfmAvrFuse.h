#pragma once

// AVR fuses and lock bits for the handheld programmer's project files. The
// lock byte is shown twice: as three lists of lock modes and as one edit, each
// following the other.

#include "AvrFuse.h"

#include <QDialog>

#include <array>
#include <string>

class QComboBox;
class QLineEdit;

namespace brimvo {

class PrivateProfile;

class TfmAvrFuse : public QDialog {
public:
    // Creates the settings file when it is missing and reads its section.
    TfmAvrFuse(const std::string& settingsPath, QWidget* parent);

    std::uint32_t FuseValue = 0;
    std::uint32_t LockBits = 0;
    std::uint8_t Updating = 0;
    int Language = 0;

    void BuildFuseValues();
    void UpdateLockBitsText();
    void medLockBitsChange();
    void FormShow();

    AvrFuseSettings Settings() const;
    void WriteSettings(PrivateProfile& profile) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    AvrLockItems LockItems() const;

    QLineEdit* medFuseL = nullptr;
    QLineEdit* medFuseH = nullptr;
    QLineEdit* medFuseE = nullptr;
    QLineEdit* medLockBits = nullptr;
    std::array<QComboBox*, AvrLockListCount> lockLists_{};  // cbLBMode, cbBLB0, cbBLB1
};

}  // namespace brimvo
