#pragma once

// The main window's NXP LPC2000 ISP page (tab sheet tsNXPISP): the crystal
// edit, the command buttons and the erase and code-protection choices. The
// window wires the command buttons to the engine.

#include <QWidget>

#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brimvo {

class RadioGroup;
struct MainFormSettings;

class LpcIspPage : public QWidget {
    Q_OBJECT
public:
    explicit LpcIspPage(QWidget* parent = nullptr);

    // The crystal in kHz from meOscFreq (blank: 20000); throws when the
    // text is no decimal number.
    std::int32_t CrystalValueOfEdit() const;
    // The crystal edit's text as a job takes it.
    std::string CrystalText() const;

    // The engine's LPC speed is the window's to apply (LastSuccessBps).
    void ApplySettings(const MainFormSettings& settings);
    void CollectSettings(MainFormSettings& settings) const;

    QLabel* lbLPCCrystal = nullptr;
    QLineEdit* meOscFreq = nullptr;
    QPushButton* btnLPCReadChip = nullptr;
    QPushButton* btnLPCErase = nullptr;
    QPushButton* btnLPCProgram = nullptr;
    QPushButton* btnTestRamIsp = nullptr;  // hidden
    RadioGroup* rgLpcEraseAllBlock = nullptr;
    RadioGroup* rgLpc1FC = nullptr;
    QCheckBox* cbISPEN_WDT = nullptr;
    QPushButton* btnSetting = nullptr;  // opens the advanced pop-up menu
};

}  // namespace brimvo
