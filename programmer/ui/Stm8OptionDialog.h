#pragma once

// What the three STM8 option-byte dialogs share: one byte edit per option
// byte of the family, the fine-trim address, the STM8S TMU key, the RDP
// buttons, defaults, the STVP import, and captions in both languages. Each
// family's dialog gives its rows and texts.

#include "Stm8OptionBytes.h"

#include <QDialog>

#include <string>
#include <vector>

class QFileDialog;
class QLineEdit;

namespace brimvo {

class PrivateProfile;

// A text a control shows for Language 0 and 1; the English text is also the
// design text.
struct Stm8Caption {
    const char* control;
    const char* chinese;
    const char* english;
};

// One option byte's row: its edit (as Stm8OptionFields names it), the fixed
// label, and the control that describes it.
struct Stm8Row {
    const char* edit;
    const char* label;
    const char* description;
};

struct Stm8DialogDesign {
    Stm8Family family;
    const char* windowCaption;
    std::vector<Stm8Row> rows;  // the first is the RDP edit
    std::vector<Stm8Caption> captions;
};

class Stm8OptionDialog : public QDialog {
public:
    // Creates the settings file when it is missing and reads the family's
    // section. od1 is the main window's file-open dialog (it opens with an empty
    // file name).
    Stm8OptionDialog(const Stm8DialogDesign& design, const std::string& settingsPath, QFileDialog* od1,
                     QWidget* parent);

    int Language = 0;
    Stm8OptionBlock OptionBlock{};

    void BuildOptionBlock();
    Stm8OptionTexts Texts() const;
    void SetTexts(const Stm8OptionTexts& texts);
    void WriteSettings(PrivateProfile& profile) const;

    void FormShow();
    void btnRDP2AAClick();
    void btnRDP200Click();
    void btnAllDefaultClick();
    void btnLoadFromHexClick();
    // Steps of the import after the file has been chosen.
    void ImportStvpFile(const std::string& fileName);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void BuildLayout();
    QLineEdit* EditOf(std::string Stm8OptionTexts::*edit) const;

    const Stm8DialogDesign& design_;
    QFileDialog* od1_;
    std::vector<std::pair<std::string Stm8OptionTexts::*, QLineEdit*>> edits_;
    Stm8OptionTexts textsAtOpen_;
};

}  // namespace brimvo
