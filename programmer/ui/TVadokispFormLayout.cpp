// The main window's controls and menus, each named as the rest of the
// program knows it.

#include "EditionRules.h"
#include "HandheldPage.h"
#include "LanguageTexts.h"
#include "RadioGroup.h"
#include "TVadokispForm.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace brimvo {

namespace {

// Design size of the client area.
constexpr int DesignClientWidth = 646;
constexpr int DesignClientHeight = 528;
constexpr int LeftPanelWidth = 349;

template <typename Widget>
Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton* Button(QWidget* parent, const char* name)
{
    return Named(new QPushButton(parent), name);
}

QCheckBox* CheckBox(QWidget* parent, const char* name)
{
    return Named(new QCheckBox(parent), name);
}

QLabel* Label(QWidget* parent, const char* name)
{
    auto* label = Named(new QLabel(parent), name);
    label->setWordWrap(true);
    return label;
}

QLineEdit* Edit(QWidget* parent, const char* name)
{
    return Named(new QLineEdit(parent), name);
}

// A two-character option-byte edit: letters and digits only, blanks shown
// as "_", the text selected when clicked.
QLineEdit* OptionByteEdit(QWidget* parent, const char* name, const char* designText)
{
    auto* edit = Edit(parent, name);
    edit->setInputMask(QStringLiteral("NN;_"));
    edit->setText(QString::fromLatin1(designText));
    edit->setMaximumWidth(36);
    return edit;
}

QAction* MenuItem(QMenu* menu, const char* name)
{
    auto* action = Named(new QAction(menu), name);
    menu->addAction(action);
    return action;
}

QMenu* SubMenu(QWidget* parent, const char* name)
{
    auto* menu = Named(new QMenu(parent), name);
    menu->setToolTipsVisible(true);
    return menu;
}

}  // namespace

void TVadokispForm::CreateControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(2, 2, 2, 2);

    gbFileName = Named(new QGroupBox(central), "gbFileName");
    auto* fileRow = new QHBoxLayout(gbFileName);
    edFileName = Edit(gbFileName, "edFileName");
    edFileName->setReadOnly(true);
    bitbtnOpenFile = Button(gbFileName, "bitbtnOpenFile");
    bitbtnOpenFile->setText(QStringLiteral("..."));
    bitbtnOpenFile->setMaximumWidth(32);
    chkbReloadFile = CheckBox(gbFileName, "chkbReloadFile");
    fileRow->addWidget(edFileName, 1);
    fileRow->addWidget(bitbtnOpenFile);
    fileRow->addWidget(chkbReloadFile);
    column->addWidget(gbFileName);

    auto* body = new QHBoxLayout;
    column->addLayout(body, 1);

    Panel2 = Named(new QFrame(central), "Panel2");
    // At least the design width; wider when the tabs' captions need it.
    Panel2->setMinimumWidth(LeftPanelWidth);
    Panel2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* left = new QVBoxLayout(Panel2);
    left->setContentsMargins(0, 0, 0, 0);
    PageControl1 = Named(new QTabWidget(Panel2), "PageControl1");
    // Never shorter than the tallest page: a squeezed page overlaps its
    // controls until they cannot be read.
    PageControl1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Every tab stays in sight: the panel widens to fit their captions.
    PageControl1->setUsesScrollButtons(false);
    tsPocklar = Named(new QWidget, "tsPocklar");
    tsSTMISP = Named(new QWidget, "tsSTMISP");
    tsSTMIAPFree = Named(new QWidget, "tsSTMIAPFree");
    tsNXPISP = Named(new QWidget, "tsNXPISP");
    for (QWidget* page : {tsPocklar, tsSTMISP, tsSTMIAPFree, tsNXPISP})
        PageControl1->addTab(page, QString());
    left->addWidget(PageControl1, 1);
    Panel4 = Named(new QFrame(Panel2), "Panel4");
    auto* wiringRow = new QHBoxLayout(Panel4);
    wiringRow->setContentsMargins(2, 2, 2, 2);
    cbRtsDtrUsage = Named(new QComboBox(Panel4), "cbRtsDtrUsage");
    wiringRow->addWidget(cbRtsDtrUsage);
    left->addWidget(Panel4);
    body->addWidget(Panel2);

    Panel1 = Named(new QFrame(central), "Panel1");
    auto* right = new QVBoxLayout(Panel1);
    right->setContentsMargins(0, 0, 0, 0);
    memoResult = Named(new QPlainTextEdit(Panel1), "memoResult");
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    memoResult->setFont(courier);
    memoResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoResult->setLineWrapMode(QPlainTextEdit::NoWrap);
    ProgressBar1 = Named(new QProgressBar(Panel1), "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    right->addWidget(memoResult, 1);
    right->addWidget(ProgressBar1);
    body->addWidget(Panel1, 1);

    auto* status = Named(new QStatusBar(this), "sbStatusBar");
    setStatusBar(status);
    const int panelWidths[] = {100, 100, 50};
    for (std::size_t i = 0; i < sbStatusBarPanels.size(); ++i) {
        sbStatusBarPanels[i] = new QLabel(status);
        sbStatusBarPanels[i]->setFixedWidth(panelWidths[i]);
        status->addWidget(sbStatusBarPanels[i]);
    }

    Timer1 = Named(new QTimer(this), "Timer1");
    Timer1->setInterval(100);
    od1 = Named(new QFileDialog(this), "od1");
    od1->setAcceptMode(QFileDialog::AcceptOpen);
    od1->setFileMode(QFileDialog::ExistingFile);
    od1->setOption(QFileDialog::HideNameFilterDetails);
    sd1 = Named(new QFileDialog(this), "sd1");
    sd1->setAcceptMode(QFileDialog::AcceptSave);
    sd1->setFileMode(QFileDialog::AnyFile);
    sd1->setOption(QFileDialog::HideNameFilterDetails);
    sd1->setOption(QFileDialog::DontConfirmOverwrite);

    CreateHandheldPage();
    CreateStm32Page();
    CreateIapPage();
    CreateLpcPage();
    CreateMenus();
    CreatePopupMenus();
    resize(DesignClientWidth, DesignClientHeight);
}

void TVadokispForm::CreateHandheldPage()
{
    auto* page = new QVBoxLayout(tsPocklar);
    page->setContentsMargins(0, 0, 0, 0);
    handheldPage = new HandheldPage(*this, options_.HandheldDisks, tsPocklar);
    page->addWidget(handheldPage);
}

void TVadokispForm::CreateStm32Page()
{
    auto* page = new QVBoxLayout(tsSTMISP);
    auto* buttons = new QGridLayout;
    btnReadStm32Info = Button(tsSTMISP, "btnReadStm32Info");
    btnSTM32Erase = Button(tsSTMISP, "btnSTM32Erase");
    btnStartSTM32ISP = Button(tsSTMISP, "btnStartSTM32ISP");
    btnReadChip = Button(tsSTMISP, "btnReadChip");
    buttons->addWidget(btnReadStm32Info, 0, 0);
    buttons->addWidget(btnSTM32Erase, 0, 1);
    buttons->addWidget(btnStartSTM32ISP, 1, 0);
    buttons->addWidget(btnReadChip, 1, 1);
    page->addLayout(buttons);

    auto* checks = new QGridLayout;
    cbVerify = CheckBox(tsSTMISP, "cbVerify");
    cbSTMExecAfterFlash = CheckBox(tsSTMISP, "cbSTMExecAfterFlash");
    cbUseRamIsp = CheckBox(tsSTMISP, "cbUseRamIsp");
    cbAutoProgram = CheckBox(tsSTMISP, "cbAutoProgram");
    checks->addWidget(cbVerify, 0, 0);
    checks->addWidget(cbSTMExecAfterFlash, 0, 1);
    checks->addWidget(cbUseRamIsp, 1, 0);
    checks->addWidget(cbAutoProgram, 1, 1);
    page->addLayout(checks);

    gbOptionBytes = Named(new QGroupBox(tsSTMISP), "gbOptionBytes");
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
}

void TVadokispForm::CreateIapPage()
{
    auto* page = new QVBoxLayout(tsSTMIAPFree);

    groupBurnVadokIAP = Named(new QGroupBox(tsSTMIAPFree), "groupBurnVadokIAP");
    auto* burn = new QVBoxLayout(groupBurnVadokIAP);
    lbAllowIAPPassword = Label(groupBurnVadokIAP, "lbAllowIAPPassword");
    edUserPassword2EnWrite = Edit(groupBurnVadokIAP, "edUserPassword2EnWrite");
    btnBurnIAP = Button(groupBurnVadokIAP, "btnBurnIAP");
    ed1 = Edit(groupBurnVadokIAP, "ed1");
    ed1->hide();
    burn->addWidget(lbAllowIAPPassword);
    burn->addWidget(edUserPassword2EnWrite);
    burn->addWidget(btnBurnIAP);
    page->addWidget(groupBurnVadokIAP);

    groupUseVadokIAP = Named(new QGroupBox(tsSTMIAPFree), "groupUseVadokIAP");
    auto* use = new QVBoxLayout(groupUseVadokIAP);
    medUserPassword2EnWrite = Edit(groupUseVadokIAP, "medUserPassword2EnWrite");
    medUserPassword2EnWrite->setEchoMode(QLineEdit::Password);
    medUserPassword2EnWrite->setText(QString::fromLatin1("zz.tarnvolk.qe"));
    btnDownThroughIAP = Button(groupUseVadokIAP, "btnDownThroughIAP");
    btnConnectIAP = Button(groupUseVadokIAP, "btnConnectIAP");
    btnConnectIAP->hide();
    btnIAPHelp = Button(groupUseVadokIAP, "btnIAPHelp");
    use->addWidget(medUserPassword2EnWrite);
    use->addWidget(btnDownThroughIAP);
    use->addWidget(btnIAPHelp);
    page->addWidget(groupUseVadokIAP);
    page->addStretch(1);
}

void TVadokispForm::CreateLpcPage()
{
    auto* page = new QVBoxLayout(tsNXPISP);

    auto* crystal = new QHBoxLayout;
    lbLPCCrystal = Label(tsNXPISP, "lbLPCCrystal");
    meOscFreq = Edit(tsNXPISP, "meOscFreq");
    meOscFreq->setInputMask(QStringLiteral("00000; "));
    meOscFreq->setMaximumWidth(64);
    crystal->addWidget(lbLPCCrystal, 1);
    crystal->addWidget(meOscFreq);
    crystal->addWidget(new QLabel(QStringLiteral("kHz"), tsNXPISP));
    page->addLayout(crystal);

    auto* buttons = new QGridLayout;
    btnLPCReadChip = Button(tsNXPISP, "btnLPCReadChip");
    btnLPCErase = Button(tsNXPISP, "btnLPCErase");
    btnLPCProgram = Button(tsNXPISP, "btnLPCProgram");
    btnTestRamIsp = Button(tsNXPISP, "btnTestRamIsp");
    btnTestRamIsp->hide();
    buttons->addWidget(btnLPCReadChip, 0, 0);
    buttons->addWidget(btnLPCErase, 0, 1);
    buttons->addWidget(btnLPCProgram, 1, 0, 1, 2);
    page->addLayout(buttons);

    rgLpcEraseAllBlock = Named(new RadioGroup(tsNXPISP), "rgLpcEraseAllBlock");
    rgLpcEraseAllBlock->SetItems({QStringLiteral("根据需要擦除块"), QStringLiteral("编程前擦除全部块")});
    rgLpc1FC = Named(new RadioGroup(tsNXPISP), "rgLpc1FC");
    rgLpc1FC->SetItems({QStringLiteral("No Set,Keep Original"), QStringLiteral("0x48482899"),
                        QStringLiteral("0x75176442"), QStringLiteral("0x00000000")});
    page->addWidget(rgLpcEraseAllBlock);
    page->addWidget(rgLpc1FC);

    cbISPEN_WDT = CheckBox(tsNXPISP, "cbISPEN_WDT");
    btnSetting = Button(tsNXPISP, "btnSetting");
    page->addWidget(cbISPEN_WDT);
    page->addWidget(btnSetting);
    page->addStretch(1);
}

void TVadokispForm::CreateMenus()
{
    QMenuBar* bar = menuBar();

    N1 = SubMenu(this, "N1");
    menuBeepEnable = MenuItem(N1, "menuBeepEnable");
    menuBeepEnable->setCheckable(true);
    MenuUseVadokComm = MenuItem(N1, "MenuUseVadokComm");
    MenuUseVadokComm->setCheckable(true);
    N6 = MenuItem(N1, "N6");
    bar->addMenu(N1);

    menuHelp = SubMenu(this, "menuHelp");
    menuGetNewVersion = MenuItem(menuHelp, "menuGetNewVersion");
    menuBBS = MenuItem(menuHelp, "menuBBS");
    N10 = MenuItem(menuHelp, "N10");
    N2 = MenuItem(menuHelp, "N2");
    N2->setCheckable(true);
    DB91 = MenuItem(menuHelp, "DB91");
    menuLoaderHelp = MenuItem(menuHelp, "menuLoaderHelp");
    menuLoaderHelp->setVisible(false);
    bar->addMenu(menuHelp);

    Language1 = SubMenu(this, "Language1");
    Language1->setTitle(QStringLiteral("Language/语言"));
    N4 = MenuItem(Language1, "N4");
    N4->setText(QStringLiteral("English"));
    N5 = MenuItem(Language1, "N5");
    N5->setText(QStringLiteral("Simplified Chinese"));
    bar->addMenu(Language1);

    menuEnumPort = Named(bar->addAction(QString()), "menuEnumPort");

    menuPortSelect = SubMenu(this, "menuPortSelect");
    menuPortSelect->setTitle(QStringLiteral("&Port"));
    portGroup_ = new QActionGroup(menuPortSelect);
    bar->addMenu(menuPortSelect);

    menuBps = SubMenu(this, "menuBps");
    baudGroup_ = new QActionGroup(menuBps);
    for (const BaudItem& baud : BaudItems) {
        QAction* item = MenuItem(menuBps, baud.Name);
        item->setText(QString::fromLatin1(baud.Caption));
        item->setCheckable(true);
        baudGroup_->addAction(item);
    }
    bar->addMenu(menuBps);

    menuWeb = Named(bar->addAction(QString()), "menuWeb");
}

void TVadokispForm::CreatePopupMenus()
{
    PopupMenuAdvance = SubMenu(this, "PopupMenuAdvance");
    for (const char* name : {"menuFuseSetting", "menuAvrFuseSetting", "menuSTM32FSettingOptions",
                             "menuSTM8SOptionSetting", "menuSTM8L10xOptionSetting", "menuSTM8L15xOptionSetting",
                             "menuP89LPC9xxSetting", "menuSerialNo", "menuSerialization", "menuSetProgCount",
                             "menuSetAuthorInfo"})
        MenuItem(PopupMenuAdvance, name);
    PopupMenuAdvance->findChild<QAction*>(QStringLiteral("menuFuseSetting"))->setVisible(false);
    QMenu* passwords = SubMenu(PopupMenuAdvance, "menuPasswordSetting");
    MenuItem(passwords, "menuSetAccessPwd");
    MenuItem(passwords, "menuSetDecodePwd");
    PopupMenuAdvance->addMenu(passwords);

    PopupMenuSelectDevice = SubMenu(this, "PopupMenuSelectDevice");
    for (std::string_view group : DeviceGroups) {
        QMenu* groupMenu = SubMenu(PopupMenuSelectDevice, std::string(group).c_str());
        groupMenu->setTitle(QString::fromLatin1(group.data(), static_cast<qsizetype>(group.size())));
        PopupMenuSelectDevice->addMenu(groupMenu);
    }

    PopupMenuUpdate = SubMenu(this, "PopupMenuUpdate");
    MenuItem(PopupMenuUpdate, "menuEnUpdateDriverDisk");
    for (int n = 1; n <= 16; ++n)
        MenuItem(PopupMenuUpdate, ("menuSlot" + std::to_string(n)).c_str());
}

void TVadokispForm::ApplyEdition()
{
    const EditionRules rules = RulesForEdition(EditionText);
    for (const std::string& name : rules.HiddenTabs) {
        if (auto* page = PageControl1->findChild<QWidget*>(QString::fromStdString(name)))
            PageControl1->setTabVisible(PageControl1->indexOf(page), false);
    }
    for (const std::string& name : rules.HiddenControls) {
        if (auto* action = findChild<QAction*>(QString::fromStdString(name)))
            action->setVisible(false);
        else if (auto* widget = findChild<QWidget*>(QString::fromStdString(name)))
            widget->hide();
    }
    if (rules.DeviceGroupShown.empty())
        return;
    for (QAction* top : PopupMenuSelectDevice->actions()) {
        const QMenu* group = top->menu();
        top->setVisible(group != nullptr && group->objectName().toStdString() == rules.DeviceGroupShown);
    }
}

}  // namespace brimvo
