/*
 * Builds the LPC ISP page's widgets top to bottom in one vertical layout and copies their values
 * to and from MainFormSettings. CrystalText and CollectSettings both read the crystal edit through
 * the same MaskedText call.
 */
#include "LpcIspPage.h"

#include "FormControls.h"
#include "MainFormSettings.h"
#include "ProgramFile.h"
#include "RadioGroup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace brimvo {

LpcIspPage::LpcIspPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsNXPISP"));
    auto* page = new QVBoxLayout(this);

    auto* crystal = new QHBoxLayout;
    lbLPCCrystal = Label(this, "lbLPCCrystal");
    meOscFreq = Edit(this, "meOscFreq");
    // The mask takes up to five optional digits, with blanks shown as spaces, and admits no sign.
    meOscFreq->setInputMask(QStringLiteral("00000; "));
    meOscFreq->setMaximumWidth(64);
    crystal->addWidget(lbLPCCrystal, 1);
    crystal->addWidget(meOscFreq);
    crystal->addWidget(new QLabel(QStringLiteral("kHz"), this));
    page->addLayout(crystal);

    auto* buttons = new QGridLayout;
    btnLPCReadChip = Button(this, "btnLPCReadChip");
    btnLPCErase = Button(this, "btnLPCErase");
    btnLPCProgram = Button(this, "btnLPCProgram");
    btnTestRamIsp = Button(this, "btnTestRamIsp");
    // It is created and hidden, and it is never added to the button grid.
    btnTestRamIsp->hide();
    buttons->addWidget(btnLPCReadChip, 0, 0);
    buttons->addWidget(btnLPCErase, 0, 1);
    // The program button spans both columns of the second row.
    buttons->addWidget(btnLPCProgram, 1, 0, 1, 2);
    page->addLayout(buttons);

    rgLpcEraseAllBlock = Named(new RadioGroup(this), "rgLpcEraseAllBlock");
    // The item order sets the saved index: 0 erases blocks as needed, and 1 erases all blocks
    // before programming.
    rgLpcEraseAllBlock->SetItems({QStringLiteral("根据需要擦除块"), QStringLiteral("编程前擦除全部块")});
    rgLpc1FC = Named(new RadioGroup(this), "rgLpc1FC");
    rgLpc1FC->SetItems({QStringLiteral("No Set,Keep Original"), QStringLiteral("0x48482899"),
                        QStringLiteral("0x75176442"), QStringLiteral("0x00000000")});
    page->addWidget(rgLpcEraseAllBlock);
    page->addWidget(rgLpc1FC);

    cbISPEN_WDT = CheckBox(this, "cbISPEN_WDT");
    btnSetting = Button(this, "btnSetting");
    page->addWidget(cbISPEN_WDT);
    page->addWidget(btnSetting);
    page->addStretch(1);
}

// A blank edit gives 20000, and text such as '12000' gives 12000. Anything that is not decimal
// throws std::invalid_argument out of here.
std::int32_t LpcIspPage::CrystalValueOfEdit() const
{
    return CrystalValue(CrystalText());
}

std::string LpcIspPage::CrystalText() const
{
    return MaskedText(meOscFreq);
}

void LpcIspPage::ApplySettings(const MainFormSettings& s)
{
    meOscFreq->setText(QString::fromStdString(s.OscFreq));
    rgLpcEraseAllBlock->SetItemIndex(s.rgLpcEraseAllBlock);
    rgLpc1FC->SetItemIndex(s.rgLpc1FC);
    // Any nonzero stored value checks the box.
    cbISPEN_WDT->setChecked(s.cbISPEN_WDT != 0);
}

void LpcIspPage::CollectSettings(MainFormSettings& s) const
{
    s.OscFreq = MaskedText(meOscFreq);
    s.rgLpcEraseAllBlock = rgLpcEraseAllBlock->ItemIndex();
    s.rgLpc1FC = rgLpc1FC->ItemIndex();
    s.cbISPEN_WDT = CheckedValue(cbISPEN_WDT->isChecked());
}

}  // namespace brimvo
