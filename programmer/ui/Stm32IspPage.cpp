#include "Stm32IspPage.h"

#include "EngineText.h"
#include "FormControls.h"
#include "JobPreparation.h"
#include "MainFormSettings.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace brimvo {

namespace {

// A two-character option-byte edit: letters and digits only, blanks shown
// as "_", the text selected when clicked.
QLineEdit* OptionByteEdit(QWidget* parent, const char* name, const char* designText)
{
    auto* edit = Edit(parent, name);
    edit->setInputMask(QStringLiteral("NN;_"));
    edit->setText(QString::fromLatin1(designText));
    edit->setMaximumWidth(36);
    SelectAllOnClick(edit);
    return edit;
}

}  // namespace

Stm32IspPage::Stm32IspPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsSTMISP"));
    auto* page = new QVBoxLayout(this);
    auto* buttons = new QGridLayout;
    btnReadStm32Info = Button(this, "btnReadStm32Info");
    btnSTM32Erase = Button(this, "btnSTM32Erase");
    btnStartSTM32ISP = Button(this, "btnStartSTM32ISP");
    btnReadChip = Button(this, "btnReadChip");
    buttons->addWidget(btnReadStm32Info, 0, 0);
    buttons->addWidget(btnSTM32Erase, 0, 1);
    buttons->addWidget(btnStartSTM32ISP, 1, 0);
    buttons->addWidget(btnReadChip, 1, 1);
    page->addLayout(buttons);

    auto* checks = new QGridLayout;
    cbVerify = CheckBox(this, "cbVerify");
    cbSTMExecAfterFlash = CheckBox(this, "cbSTMExecAfterFlash");
    cbUseRamIsp = CheckBox(this, "cbUseRamIsp");
    cbAutoProgram = CheckBox(this, "cbAutoProgram");
    checks->addWidget(cbVerify, 0, 0);
    checks->addWidget(cbSTMExecAfterFlash, 0, 1);
    checks->addWidget(cbUseRamIsp, 1, 0);
    checks->addWidget(cbAutoProgram, 1, 1);
    page->addLayout(checks);

    gbOptionBytes = Named(new QGroupBox(this), "gbOptionBytes");
    auto* grid = new QGridLayout(gbOptionBytes);
    lbOptionBytesReadProtect = Label(gbOptionBytes, "lbOptionBytesReadProtect");
    lbOptionBytesWriteProtect = Label(gbOptionBytes, "lbOptionBytesWriteProtect");
    lbOptionBytesUSER = Label(gbOptionBytes, "lbOptionBytesUSER");
    lbOptionBytesData = Label(gbOptionBytes, "lbOptionBytesData");
    medSTMRDP = OptionByteEdit(gbOptionBytes, "medSTMRDP", "A5");
    medSTMWRP3 = OptionByteEdit(gbOptionBytes, "medSTMWRP3", "FF");
    medSTMWRP2 = OptionByteEdit(gbOptionBytes, "medSTMWRP2", "FF");
    medSTMWRP1 = OptionByteEdit(gbOptionBytes, "medSTMWRP1", "FF");
    medSTMWRP0 = OptionByteEdit(gbOptionBytes, "medSTMWRP0", "FF");
    medSTMUSER = OptionByteEdit(gbOptionBytes, "medSTMUSER", "FF");
    medSTMDATA1 = OptionByteEdit(gbOptionBytes, "medSTMDATA1", "FF");
    medSTMDATA0 = OptionByteEdit(gbOptionBytes, "medSTMDATA0", "FF");
    grid->addWidget(lbOptionBytesReadProtect, 0, 0);
    grid->addWidget(medSTMRDP, 0, 1);
    grid->addWidget(lbOptionBytesUSER, 0, 2, 1, 2);
    grid->addWidget(medSTMUSER, 0, 4);
    grid->addWidget(lbOptionBytesWriteProtect, 1, 0);
    grid->addWidget(medSTMWRP3, 1, 1);
    grid->addWidget(medSTMWRP2, 1, 2);
    grid->addWidget(medSTMWRP1, 1, 3);
    grid->addWidget(medSTMWRP0, 1, 4);
    grid->addWidget(lbOptionBytesData, 2, 0, 1, 2);
    grid->addWidget(medSTMDATA1, 2, 2);
    grid->addWidget(medSTMDATA0, 2, 3);
    cbSTMWriteOption = CheckBox(gbOptionBytes, "cbSTMWriteOption");
    btnSettingGuide = Button(gbOptionBytes, "btnSettingGuide");
    grid->addWidget(cbSTMWriteOption, 3, 0, 1, 5);
    grid->addWidget(btnSettingGuide, 4, 0, 1, 5);
    page->addWidget(gbOptionBytes);
    page->addStretch(1);

    connect(cbSTMExecAfterFlash, &QCheckBox::toggled, this, &Stm32IspPage::cbSTMExecAfterFlashClick);
    connect(cbAutoProgram, &QCheckBox::toggled, this, &Stm32IspPage::cbAutoProgramClick);
}

std::array<QLineEdit*, 8> Stm32IspPage::OptionEditsInAreaOrder() const
{
    return {medSTMRDP, medSTMUSER, medSTMDATA0, medSTMDATA1, medSTMWRP0, medSTMWRP1, medSTMWRP2, medSTMWRP3};
}

std::array<QLineEdit*, 8> Stm32IspPage::OptionEditsInKeyOrder() const
{
    return {medSTMRDP, medSTMWRP3, medSTMWRP2, medSTMWRP1, medSTMWRP0, medSTMUSER, medSTMDATA1, medSTMDATA0};
}

Stm32OptionBlock Stm32IspPage::OptionBlockOfEdits() const
{
    return OptionBlockOfKeyTexts(OptionTextsOfEdits());
}

OptionByteTexts Stm32IspPage::OptionTextsOfEdits() const
{
    OptionByteTexts texts;
    const auto edits = OptionEditsInKeyOrder();
    for (std::size_t k = 0; k < edits.size(); ++k)
        texts[k] = MaskedText(edits[k]);
    return texts;
}

void Stm32IspPage::ShowOptionBlock(const Stm32OptionBlock& block)
{
    const auto edits = OptionEditsInAreaOrder();
    for (std::size_t k = 0; k < edits.size(); ++k)
        edits[k]->setText(QString::fromStdString(HexByteText(block[2 * k])));
}

void Stm32IspPage::cbSTMExecAfterFlashClick()
{
    // Running the program after writing it and continuous programming
    // exclude each other.
    if (cbSTMExecAfterFlash->isChecked())
        cbAutoProgram->setChecked(false);
}

void Stm32IspPage::cbAutoProgramClick()
{
    if (cbAutoProgram->isChecked()) {
        cbUseRamIsp->setChecked(true);
        cbSTMExecAfterFlash->setChecked(false);
    }
}

void Stm32IspPage::ApplySettings(const MainFormSettings& s)
{
    cbSTMExecAfterFlash->setChecked(s.cbSTMExecAfterFlash != 0);
    cbVerify->setChecked(s.cbVerify != 0);
    cbUseRamIsp->setChecked(s.menuUseRamIsp != 0);
    cbAutoProgram->setChecked(s.cbAutoProgram != 0);
    cbSTMWriteOption->setChecked(s.cbSTMWriteOption != 0);
    const OptionByteTexts optionBytes = SplitOptionBytes(s.STMOptionBytes);
    const auto edits = OptionEditsInKeyOrder();
    for (std::size_t k = 0; k < edits.size(); ++k)
        edits[k]->setText(QString::fromStdString(optionBytes[k]));
}

void Stm32IspPage::CollectSettings(MainFormSettings& s) const
{
    s.cbSTMExecAfterFlash = CheckedValue(cbSTMExecAfterFlash->isChecked());
    s.cbVerify = CheckedValue(cbVerify->isChecked());
    s.menuUseRamIsp = CheckedValue(cbUseRamIsp->isChecked());
    s.cbAutoProgram = CheckedValue(cbAutoProgram->isChecked());
    s.cbSTMWriteOption = CheckedValue(cbSTMWriteOption->isChecked());
    s.STMOptionBytes = JoinOptionBytes(OptionTextsOfEdits());
}

}  // namespace brimvo
