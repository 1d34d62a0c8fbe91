// The main window's controls and menus, each named as the rest of the
// program knows it.

#include "EditionRules.h"
#include "FormControls.h"
#include "HandheldPage.h"
#include "LanguageTexts.h"
#include "LpcIspPage.h"
#include "Stm32IapPage.h"
#include "Stm32IspPage.h"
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
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace brimvo {

namespace {

// Design size of the client area.
constexpr int DesignClientWidth = 646;
constexpr int DesignClientHeight = 528;
constexpr int LeftPanelWidth = 349;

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
    // On a screen shorter than the tallest page the window scrolls, so that
    // it fits the screen and its lower controls stay in reach.
    // The scroll area itself takes no focus: a click on blank space or a
    // label leaves the focus where it was, and Tab passes over it.
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    setCentralWidget(scroll);
    auto* central = new QWidget;
    scroll->setWidget(central);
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
    Panel2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* left = new QVBoxLayout(Panel2);
    // At least the design width; wider when the tabs' captions need it,
    // also in a window made narrower than its content (which then scrolls).
    left->addStrut(LeftPanelWidth);
    left->setContentsMargins(0, 0, 0, 0);
    PageControl1 = Named(new QTabWidget(Panel2), "PageControl1");
    // Never shorter than the tallest page: a squeezed page overlaps its
    // controls until they cannot be read.
    PageControl1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Every tab stays in sight: the panel widens to fit their captions.
    PageControl1->setUsesScrollButtons(false);
    // A click on a tab takes the focus out of an edit, so that the page's
    // letter keys act (in an edit they are typed).
    PageControl1->tabBar()->setFocusPolicy(Qt::StrongFocus);
    tsPocklar = Named(new QWidget, "tsPocklar");
    tsSTMISP = new Stm32IspPage;
    tsSTMIAPFree = new Stm32IapPage;
    tsNXPISP = new LpcIspPage;
    for (QWidget* page : std::initializer_list<QWidget*>{tsPocklar, tsSTMISP, tsSTMIAPFree, tsNXPISP})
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
    // Nothing is typed into it: Tab goes on to the next control.
    memoResult->setTabChangesFocus(true);
    // Long lines wrap at the edge, as a memo with only a vertical scroll bar does.
    memoResult->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoResult->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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
    OpenWithEmptyName(od1);
    HideCompletionWithDialog(od1);
    sd1 = Named(new QFileDialog(this), "sd1");
    sd1->setAcceptMode(QFileDialog::AcceptSave);
    sd1->setFileMode(QFileDialog::AnyFile);
    sd1->setOption(QFileDialog::HideNameFilterDetails);
    sd1->setOption(QFileDialog::DontConfirmOverwrite);
    OpenWithEmptyName(sd1);
    HideCompletionWithDialog(sd1);

    CreateHandheldPage();
    KeepChoiceBoxesToTheirText();
    CreateMenus();
    CreatePopupMenus();
    resize(DesignClientWidth, DesignClientHeight);
}

// A check box or radio button spread over the width of its cell would take
// the focus on a click on the blank space beside its text; as wide as its
// box and text, it leaves that space to the page, where a click moves no
// focus.
void TVadokispForm::KeepChoiceBoxesToTheirText()
{
    const QList<QLayout*> layouts = findChildren<QLayout*>();
    for (QAbstractButton* box : findChildren<QAbstractButton*>()) {
        if (qobject_cast<QCheckBox*>(box) == nullptr && qobject_cast<QRadioButton*>(box) == nullptr)
            continue;
        for (QLayout* layout : layouts)
            if (layout->setAlignment(box, Qt::AlignLeft))
                break;
    }
}

void TVadokispForm::CreateHandheldPage()
{
    auto* page = new QVBoxLayout(tsPocklar);
    page->setContentsMargins(0, 0, 0, 0);
    handheldPage = new HandheldPage(*this, options_.HandheldDisks, tsPocklar);
    page->addWidget(handheldPage);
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
    for (QAction* top : handheldPage->PopupMenuSelectDevice->actions()) {
        const QMenu* group = top->menu();
        top->setVisible(group != nullptr && group->objectName().toStdString() == rules.DeviceGroupShown);
    }
}

}  // namespace brimvo
