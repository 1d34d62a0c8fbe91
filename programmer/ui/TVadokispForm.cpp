#include "TVadokispForm.h"

#include "AppMessageBox.h"
#include "EngineHostRelay.h"
#include "FormControls.h"
#include "HandheldCommands.h"
#include "HandheldPage.h"
#include "HotKeys.h"
#include "JobPreparation.h"
#include "LanguageTexts.h"
#include "LpcIspPage.h"
#include "MainFormSettings.h"
#include "PrivateProfile.h"
#include "ProgramLog.h"
#include "SettingsFileLock.h"
#include "RadioGroup.h"
#include "Stm32IapPage.h"
#include "Stm32IspPage.h"
#include "rscom.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#ifndef BRIMVO_EDITION
#define BRIMVO_EDITION ""
#endif

namespace brimvo {

TVadokispForm* VadokispForm = nullptr;

namespace {

constexpr int EngineHandOverPollMs = 100;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

rscom& TheEngine()
{
    if (rscom1 == nullptr)
        throw std::logic_error("the engine must exist before the main window");
    return *rscom1;
}

// The width the menu bar needs to show every item in the bar itself, none
// behind its overflow button: the row of items with the bar's own margin
// before the first repeated after the last, and room for the port item
// with the longest of the listed ports' names (choosing another port then
// moves no item behind the button).
int MenuBarWidthForEveryItem(const QMenuBar& bar, const QMenu& portItem, const std::vector<TComPortList>& ports)
{
    int start = bar.width();
    int end = 0;
    for (QAction* item : bar.actions()) {
        if (!item->isVisible())
            continue;
        const QRect place = bar.actionGeometry(item);
        start = std::min(start, place.left());
        end = std::max(end, place.right() + 1);
    }
    const QFontMetrics metrics(bar.font());
    const auto captionWidth = [&metrics](const QString& caption) {
        return metrics.size(Qt::TextShowMnemonic, caption).width();
    };
    int longerPort = 0;
    for (const TComPortList& port : ports)
        longerPort = std::max(longerPort, captionWidth(QStringLiteral("&Port:") + Q(port.PortName))
                                              - captionWidth(portItem.title()));
    return end == 0 ? 0 : end + start + longerPort;
}

// Neither maximised, full screen nor minimised: the window has a place and
// size of its own.
bool IsNormal(const QWidget& window)
{
    return (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0;
}

// Controls a letter is typed into (read-only ones too: the letter is meant
// for them, not for the window's hot keys). A list takes it as well: it
// selects the item the letter begins.
bool TakesTypedText(const QWidget* widget)
{
    return qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QAbstractItemView*>(widget) != nullptr
        || qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QPlainTextEdit*>(widget) != nullptr
        || qobject_cast<const QTextEdit*>(widget) != nullptr || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// The geometry held to the screen's free area (room), frame included, and
// moved into it: a window larger than the screen puts the controls along
// its far edges out of reach. A menu bar made narrower than its items shows
// the rest behind its overflow button.
WindowGeometry FittedInto(WindowGeometry wanted, const QRect& room, const QMargins& frame)
{
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    wanted.ClientWidth = std::min(wanted.ClientWidth, room.width() - frameWidth);
    wanted.ClientHeight = std::min(wanted.ClientHeight, room.height() - frameHeight);
    wanted.Left = std::max(room.left(), std::min(wanted.Left, room.x() + room.width() - frameWidth - wanted.ClientWidth));
    wanted.Top = std::max(room.top(), std::min(wanted.Top, room.y() + room.height() - frameHeight - wanted.ClientHeight));
    return wanted;
}

}  // namespace

TVadokispForm::TVadokispForm(const MainFormOptions& options, QWidget* parent)
    : QMainWindow(parent),
      engine_(TheEngine()),
      settingsPath_(options.SettingsPath),
      options_(options),
      programLogPath_(brimvo::ProgramLogPath(options.SettingsPath))
{
    setObjectName(QStringLiteral("VadokispForm"));
    VadokispForm = this;
    EditionText = BRIMVO_EDITION;
    CreateControls();
    SetDesignTexts();
    ConnectHandlers();
    engineHandOver_ = new QTimer(this);
    connect(engineHandOver_, &QTimer::timeout, this, [this] { Guarded([this] { HandChoiceToEngine(); }); });
    autoProgramWait_ = new QTimer(this);
    autoProgramWait_->setSingleShot(true);
    connect(autoProgramWait_, &QTimer::timeout, this, [this] { Guarded([this] { WaitThenStartNextChip(); }); });

    ApplyEdition();
    ReadSettings();
    CreateDialogs();
    engine_.FirmwareImage.fill(0xFF);
    // An empty or missing name simply loads nothing.
    Guarded([this] { LoadProgramFile(edFileName->text().toStdString()); });
    // Last: a window whose construction failed must not be reached.
    EngineHostRelay::Instance().Attach(this);
    EngineHostRelay::Instance().InstallOn(engine_);
    Timer1->start();
}

TVadokispForm::~TVadokispForm()
{
    EngineHostRelay::Instance().Detach(this);
    if (VadokispForm == this)
        VadokispForm = nullptr;
}

void TVadokispForm::SetDesignTexts()
{
    ApplyLanguage(0);
    // Where the design differs from the Chinese texts: a window whose saved
    // language is neither of the two shows these. The settings button of the
    // LPC page has no hint of its own until the window has been switched to
    // Chinese.
    tsNXPISP->btnSetting->setToolTip(QString());
    tsNXPISP->rgLpc1FC->setTitle(QStringLiteral("Set 0x000001FC To:"));
    menuWeb->setText(Q(SiteAddress));
}

void TVadokispForm::ConnectHandlers()
{
    const auto guard = [this](void (TVadokispForm::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(N4, &QAction::triggered, this, guard(&TVadokispForm::N4Click));
    connect(N5, &QAction::triggered, this, guard(&TVadokispForm::N5Click));
    connect(N6, &QAction::triggered, this, guard(&TVadokispForm::N6Click));
    connect(N2, &QAction::triggered, this, guard(&TVadokispForm::N2Click));
    connect(menuGetNewVersion, &QAction::triggered, this, guard(&TVadokispForm::menuGetNewVersionClick));
    connect(menuWeb, &QAction::triggered, this, guard(&TVadokispForm::menuWebClick));
    connect(menuBBS, &QAction::triggered, this, guard(&TVadokispForm::menuBBSClick));
    connect(tsSTMIAPFree->btnIAPHelp, &QPushButton::clicked, this, guard(&TVadokispForm::btnIAPHelpClick));
    connect(tsSTMISP->btnSettingGuide, &QPushButton::clicked, this, guard(&TVadokispForm::btnSettingGuideClick));
    for (QPushButton* button : {handheldPage->btnAdvance, tsNXPISP->btnSetting})
        connect(button, &QPushButton::clicked, this, guard(&TVadokispForm::btnAdvanceClick));
    const std::pair<QPushButton*, void (TVadokispForm::*)()> commands[] = {
        {bitbtnOpenFile, &TVadokispForm::bitbtnOpenFileClick},
        {tsSTMISP->btnReadStm32Info, &TVadokispForm::btnReadStm32InfoClick},
        {tsSTMISP->btnSTM32Erase, &TVadokispForm::btnSTM32EraseClick},
        {tsSTMISP->btnStartSTM32ISP, &TVadokispForm::btnStartSTM32ISPClick},
        {tsSTMISP->btnReadChip, &TVadokispForm::btnReadChipClick},
        {tsSTMIAPFree->btnBurnIAP, &TVadokispForm::btnBurnIAPClick},
        {tsSTMIAPFree->btnConnectIAP, &TVadokispForm::btnConnectIAPClick},
        {tsSTMIAPFree->btnDownThroughIAP, &TVadokispForm::btnDownThroughIAPClick},
        {tsNXPISP->btnLPCReadChip, &TVadokispForm::btnLPCReadChipClick},
        {tsNXPISP->btnLPCErase, &TVadokispForm::btnLPCEraseClick},
        {tsNXPISP->btnLPCProgram, &TVadokispForm::btnLPCProgramClick},
        {tsNXPISP->btnTestRamIsp, &TVadokispForm::btnTestRamIspClick},
    };
    for (const auto& [button, handler] : commands)
        connect(button, &QPushButton::clicked, this, guard(handler));
    connect(Timer1, &QTimer::timeout, this, guard(&TVadokispForm::Timer1Timer));
    connect(menuEnumPort, &QAction::triggered, this, [this] { Guarded([this] { menuEnumPortClick(true); }); });
    for (QAction* item : menuBps->actions())
        connect(item, &QAction::triggered, this, [this, item] { Guarded([this, item] { menubps1200Click(item); }); });

    qApp->installEventFilter(this);
}

// --- Language -------------------------------------------------------------------

namespace {

void SetCaption(QTabWidget* pages, QObject* target, int item, const QString& text)
{
    if (auto* page = qobject_cast<QWidget*>(target); page && pages->indexOf(page) >= 0)
        pages->setTabText(pages->indexOf(page), text);
    else if (auto* radio = qobject_cast<RadioGroup*>(target); radio && item >= 0)
        radio->SetItemText(item, text);
    else if (auto* group = qobject_cast<QGroupBox*>(target))
        group->setTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(target))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(target))
        label->setText(text);
    else if (auto* action = qobject_cast<QAction*>(target))
        action->setText(text);
    else if (auto* menu = qobject_cast<QMenu*>(target))
        menu->setTitle(text);
}

void SetHint(QObject* target, const QString& text)
{
    if (auto* menu = qobject_cast<QMenu*>(target))
        menu->menuAction()->setToolTip(text);
    else if (auto* widget = qobject_cast<QWidget*>(target))
        widget->setToolTip(text);
    else if (auto* action = qobject_cast<QAction*>(target))
        action->setToolTip(text);
}

}  // namespace

void TVadokispForm::ApplyLanguage(int language)
{
    if (language != 0 && language != 1)
        return;
    qtTexts_.Apply(language);
    const int wiring = cbRtsDtrUsage->currentIndex();
    setWindowTitle(Q(WindowTitle(EditionText, language)));
    for (const LanguageText& entry : CaptionTexts()) {
        const auto text = TextFor(entry, language);
        if (QObject* target = findChild<QObject*>(Q(entry.Name)); target && text)
            SetCaption(PageControl1, target, entry.Item, Q(*text));
    }
    for (const LanguageText& entry : HintTexts()) {
        const auto text = TextFor(entry, language);
        if (QObject* target = findChild<QObject*>(Q(entry.Name)); target && text)
            SetHint(target, Q(*text));
    }
    cbRtsDtrUsage->clear();
    for (const std::string& item : WiringItems(language))
        cbRtsDtrUsage->addItem(Q(item));
    cbRtsDtrUsage->setCurrentIndex(wiring);
    GrowToContentLater();
}

void TVadokispForm::N4Click()
{
    LanguageIndex = 1;
    ApplyLanguage(1);
}

void TVadokispForm::N5Click()
{
    LanguageIndex = 0;
    ApplyLanguage(0);
}

// --- Ports and bauds ---------------------------------------------------------------

void TVadokispForm::menuEnumPortClick(bool fromMenu)
{
    const std::string remembered = PortNameAt(PortList, PortIndex);
    std::vector<SSerInfo> ports;
    ListSerialPorts(ports, options_.PortSources);

    // Ports are probed only while the engine holds none (it is idle).
    std::function<bool(const std::string&)> probe;
    if (!engine_.IsBusy() && engine_.PortHandle == -1)
        probe = [this](const std::string& name) { return PortInUse(name, options_.ProbeRoots); };
    PortList = BuildPortList(ports, LanguageIndex, probe);
    PortIndex = PortIndexAfterRebuild(PortList, remembered);

    for (auto item = PortMenuItems.rbegin(); item != PortMenuItems.rend(); ++item) {
        menuPortSelect->removeAction(*item);
        delete *item;
    }
    PortMenuItems.clear();
    for (std::size_t i = 0; i < PortList.size(); ++i) {
        auto* item = new QAction(Q(PortList[i].Caption), menuPortSelect);
        item->setObjectName(QStringLiteral("menuComPortList%1").arg(i));
        item->setCheckable(true);
        portGroup_->addAction(item);
        menuPortSelect->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { Guarded([this, item] { menuComPortListClick(item); }); });
        PortMenuItems.push_back(item);
    }
    if (!PortList.empty())
        ChoosePort(PortIndex);
    // Show the new list (only a window on the screen can drop a menu down).
    if (fromMenu && isVisible())
        menuBar()->setActiveAction(menuPortSelect->menuAction());
}

void TVadokispForm::menuComPortListClick(QAction* item)
{
    if (item == nullptr || !IsPortMenuItemName(item->objectName().toStdString()))
        return;
    const auto index = static_cast<int>(menuPortSelect->actions().indexOf(item));
    if (index < 0 || static_cast<std::size_t>(index) >= PortList.size())
        return;
    ChoosePort(index);
}

void TVadokispForm::ChoosePort(int index)
{
    PortIndex = index;
    PortMenuItems[static_cast<std::size_t>(index)]->setChecked(true);
    ChosenPortName = PortList[static_cast<std::size_t>(index)].PortName;
    menuPortSelect->setTitle(QStringLiteral("&Port:") + Q(ChosenPortName));
    // A longer port name may need a wider menu bar.
    GrowToContentLater();
    pendingPortName_ = ChosenPortName;
    HandChoiceToEngine();
}

void TVadokispForm::menubps1200Click(QAction* item)
{
    if (item == nullptr || !IsBaudMenuItemName(item->objectName().toStdString()))
        return;
    ChooseBaud(static_cast<int>(menuBps->actions().indexOf(item)));
    SetLpcBaud(std::stoi(BaudText));
}

void TVadokispForm::ChooseBaud(int index)
{
    QAction* item = menuBps->actions().at(index);
    item->setChecked(true);
    BaudText = item->text().toStdString();
    BaudIndex = index;
    menuBps->setTitle(QStringLiteral("&bps:") + item->text());
}

void TVadokispForm::SetLpcBaud(std::int32_t baud)
{
    lpcBaudChosen_ = baud;
    pendingLpcBaud_ = baud;
    HandChoiceToEngine();
}

void TVadokispForm::HandChoiceToEngine()
{
    // The engine reads these while a mission runs; they change between
    // missions only.
    if (engine_.IsBusy()) {
        if (!engineHandOver_->isActive())
            engineHandOver_->start(EngineHandOverPollMs);
        return;
    }
    engineHandOver_->stop();
    if (pendingPortName_)
        engine_.PortName = *pendingPortName_;
    if (pendingLpcBaud_)
        engine_.LpcBaud = *pendingLpcBaud_;
    pendingPortName_.reset();
    pendingLpcBaud_.reset();
}

// --- Settings -------------------------------------------------------------------------

void TVadokispForm::ReadSettings()
{
    const bool fileThere = CreateProfileIfMissing(settingsPath_);
    const PrivateProfile profile(settingsPath_);
    const MainFormSettings settings = ReadMainFormSettings(profile);

    int language = settings.language;
    if (language < 0) {
        FirstRun = 1;
        language = options_.SystemLanguage;
    }
    LanguageIndex = language;
    ApplyLanguage(language);
    if (options_.SettingsInUserFolder) {
        AddResultLine(LanguageIndex == 0 ? "程序所在文件夹不可写，设置保存在: " + settingsPath_
                                         : "The program's folder is not writable; settings are kept in " + settingsPath_);
    }
    if (!fileThere)
        AddResultLine((LanguageIndex == 0 ? "无法建立设置文件: " : "Cannot create the settings file: ") + settingsPath_);
    if (!profile.ReadError().empty())
        AddResultLine((LanguageIndex == 0 ? "设置文件读取失败: " : "Settings not read: ") + profile.ReadError());

    productionRecordPath_ =
        ProductionRecordPath(settingsPath_, profile.ReadString(ProductionRecordSection, ProductionRecordKey, ""));

    const JobSettings jobSettings = ReadJobSettings(profile);
    WriteEnableSuffix = jobSettings.WriteEnableSuffix;
    for (const std::string& name : jobSettings.ExtraPortNames)
        options_.PortSources.ExtraPortNames.push_back(name);
    if (!options_.ChosenPort.empty())
        options_.PortSources.ExtraPortNames.push_back(options_.ChosenPort);
    menuEnumPortClick(false);

    const int savedPort = SavedPortIndex(settings.Port, static_cast<int>(PortList.size()));
    if (savedPort >= 0)
        ChoosePort(savedPort);
    for (std::size_t i = 0; i < PortList.size(); ++i) {
        if (!options_.ChosenPort.empty() && PortList[i].PortName == options_.ChosenPort)
            ChoosePort(static_cast<int>(i));
    }

    ChooseBaud(DefaultBaudIndex);
    const int savedBaud = SavedBaudIndex(settings.PortBps, static_cast<int>(BaudItems.size()));
    if (savedBaud >= 0)
        ChooseBaud(savedBaud);

    ApplySettings(settings);
}

void TVadokispForm::ApplySettings(const MainFormSettings& s)
{
    tsNXPISP->ApplySettings(s);
    SetLpcBaud(s.LastSuccessBps);

    tsSTMISP->ApplySettings(s);
    const bool wiringListed = s.cbRtsDtrUsageItemIndex >= 0 && s.cbRtsDtrUsageItemIndex < cbRtsDtrUsage->count();
    cbRtsDtrUsage->setCurrentIndex(wiringListed ? s.cbRtsDtrUsageItemIndex : -1);
    MenuUseVadokComm->setChecked(s.MenuUseVadokComm != 0);
    menuBeepEnable->setChecked(s.menuBeepEnable != 0);

    handheldPage->ApplySettings(s);
    tsSTMIAPFree->ApplySettings(s);

    chkbReloadFile->setChecked(s.chkbReloadFile != 0);
    showHints_ = s.N2Checked != 0;
    N2->setChecked(showHints_);
    edFileName->setText(Q(s.FileName));
    const int page = SavedPageIndex(s.PageControl1Index, PageControl1->count());
    if (page >= 0)
        PageControl1->setCurrentIndex(page);
}

MainFormSettings TVadokispForm::CollectSettings() const
{
    MainFormSettings s;
    s.Port = PortIndex;
    s.PortBps = BaudIndex;
    s.chkbReloadFile = CheckedValue(chkbReloadFile->isChecked());
    s.FileName = edFileName->text().toStdString();
    s.PageControl1Index = PageControl1->currentIndex();
    s.N2Checked = CheckedValue(N2->isChecked());
    s.language = LanguageIndex;
    s.LastSuccessBps = pendingLpcBaud_ || engine_.IsBusy() ? lpcBaudChosen_ : engine_.LpcBaud;
    tsNXPISP->CollectSettings(s);
    tsSTMISP->CollectSettings(s);
    s.cbRtsDtrUsageItemIndex = cbRtsDtrUsage->currentIndex();
    s.MenuUseVadokComm = CheckedValue(MenuUseVadokComm->isChecked());
    s.menuBeepEnable = CheckedValue(menuBeepEnable->isChecked());
    handheldPage->CollectSettings(s);
    tsSTMIAPFree->CollectSettings(s);
    return s;
}

// --- Form events --------------------------------------------------------------------

void TVadokispForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (activated_)
        return;
    activated_ = true;
    // Placed before the window reaches the screen: it comes up where and as
    // large as it was left, without a jump.
    Guarded([this] { FormActivate(); });
}

// Once, when the window is first shown: the place and size saved at the
// last close. While the program runs only the user and the content's needs
// move the window.
void TVadokispForm::FormActivate()
{
    CreateProfileIfMissing(settingsPath_);
    const PrivateProfile profile(settingsPath_);
    const int dpi = static_cast<int>(std::lround(screen()->logicalDotsPerInchX()));

    const QRect frame = frameGeometry();
    WindowGeometry current{height(), width(), frame.x(), frame.y()};
    WindowGeometry wanted = ReadWindowGeometry(profile, dpi, current);
    if (FirstRun) {
        // Tall enough for every page, the result list a little over 300
        // pixels wide, and wide enough for every item of the menu bar (whose
        // longer English captions would otherwise put the last ones behind
        // its overflow button), as far as the screen has room.
        const QWidget* page = static_cast<QScrollArea*>(centralWidget())->widget();
        wanted.ClientHeight = height() - centralWidget()->height()
                              + page->sizeHint().expandedTo(page->minimumSizeHint()).height();
        wanted.ClientWidth = std::max(Panel1->mapTo(this, QPoint(0, 0)).x() + 336,
                                      MenuBarWidthForEveryItem(*menuBar(), *menuPortSelect, PortList));
        const QSize content = ClientSizeForContent();
        wanted.ClientWidth = std::max(wanted.ClientWidth, content.width());
        wanted.ClientHeight = std::max(wanted.ClientHeight, content.height());
    }
    // Later starts take the size the user left, the content scrolling
    // where it does not fit, as it did when the window closed.
    PlaceFrame(wanted, ScreenRoomFor(wanted));
    lastNeed_ = ClientSizeForEverything();
    // The pages' letter keys act from the start (in the file name they
    // would be typed).
    PageControl1->tabBar()->setFocus();
    // Maximised before the window reaches the screen: the window manager
    // maps it maximised and takes the place and size just set as the
    // normal ones, to put it back there when it is restored. A window
    // saved minimised comes back normal: it would otherwise start out of
    // sight.
    if (ReadWindowState(profile) == WindowStateMaximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

QSize TVadokispForm::ClientSizeForContent() const
{
    const auto* scroll = static_cast<QScrollArea*>(centralWidget());
    const QWidget* content = scroll->widget();
    return size() - scroll->size() + content->minimumSizeHint().expandedTo(content->minimumSize());
}

QSize TVadokispForm::ClientSizeForEverything() const
{
    const QSize content = ClientSizeForContent();
    return {std::max(content.width(), MenuBarWidthForEveryItem(*menuBar(), *menuPortSelect, {})), content.height()};
}

QRect TVadokispForm::ScreenRoomFor(const WindowGeometry& wanted) const
{
    // The screen that holds most of the frame; the window's own when it
    // lies on none (a screen that is gone, or one now smaller).
    const QRect frame(wanted.Left, wanted.Top, wanted.ClientWidth, wanted.ClientHeight);
    const QScreen* best = screen();
    qint64 bestArea = 0;
    for (const QScreen* each : QGuiApplication::screens()) {
        const QRect common = each->availableGeometry().intersected(frame);
        const qint64 area = static_cast<qint64>(common.width()) * common.height();
        if (area > bestArea) {
            best = each;
            bestArea = area;
        }
    }
    return best->availableGeometry();
}

void TVadokispForm::PlaceFrame(const WindowGeometry& wanted, const QRect& room)
{
    placedMargins_ = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const WindowGeometry fitted = FittedInto(wanted, room, placedMargins_);
    placedFrame_ = QPoint(fitted.Left, fitted.Top);
    placedSize_ = QSize(fitted.ClientWidth, fitted.ClientHeight);
    if (placedMargins_.isNull()) {
        // The position of the frame: the window manager adds its title bar
        // and borders below and to the right of it.
        resize(placedSize_);
        move(placedFrame_);
    } else {
        // Framed: the inside goes within the borders just read (the
        // window's own idea of its frame may not have caught up yet).
        setGeometry(QRect(placedFrame_ + QPoint(placedMargins_.left(), placedMargins_.top()), placedSize_));
    }
}

void TVadokispForm::KeepFrameOnScreen()
{
    // Until a window manager has framed the window, its frame is not known,
    // and the window was put where its frame should be. Once framed, the
    // frame goes there, held inside the screen as a whole.
    if (!activated_ || !IsNormal(*this) || windowHandle()->frameMargins() == placedMargins_)
        return;
    // As large as it was put: a window restored from maximised may not
    // have taken its normal size in yet.
    const WindowGeometry wanted{placedSize_.height(), placedSize_.width(), placedFrame_.x(), placedFrame_.y()};
    PlaceFrame(wanted, ScreenRoomFor(wanted));
}

void TVadokispForm::GrowToContent()
{
    const QSize before = lastNeed_;
    const QSize needed = ClientSizeForEverything();
    lastNeed_ = needed;
    if (!IsNormal(*this))
        return;
    // A window that showed the whole of the old need (or was as large as
    // the screen let it be) grows with the content; one the user made
    // smaller keeps its size, and the content scrolls.
    const QRect room = screen()->availableGeometry();
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const QSize largest(room.width() - frame.left() - frame.right(), room.height() - frame.top() - frame.bottom());
    const bool showedWidth = width() >= std::min(before.width(), largest.width());
    const bool showedHeight = height() >= std::min(before.height(), largest.height());
    const int grownWidth = needed.width() > before.width() && showedWidth ? needed.width() : 0;
    const int grownHeight = needed.height() > before.height() && showedHeight ? needed.height() : 0;
    if (width() >= grownWidth && height() >= grownHeight)
        return;
    const QRect place = frameGeometry();
    PlaceFrame(WindowGeometry{std::max(height(), grownHeight), std::max(width(), grownWidth), place.x(), place.y()},
               room);
}

void TVadokispForm::GrowToContentLater()
{
    // Once the layouts have taken the change in.
    if (activated_)
        QTimer::singleShot(0, this, [this] { Guarded([this] { GrowToContent(); }); });
}

bool TVadokispForm::FormCloseQuery()
{
    Closing = 1;
    return true;
}

void TVadokispForm::FormClose()
{
    // Read and written under the lock every process that changes the file
    // takes, so that nothing another one wrote meanwhile is lost. Others hold
    // it only while they change the file: one that keeps it (stopped, hung)
    // must not freeze the window, and saving without it could put back a
    // serial number another process has just taken. The operator decides.
    for (;;) {
        try {
            const SettingsFileLock lock(settingsPath_, ShortLockWait());
            SaveWindowSettings();
            return;
        } catch (const LockWaitStopped&) {
            if (AppMessageBox(SettingsBusyOnCloseText().c_str(), "Brimvo", MB_YESNO | MB_ICONWARNING) != IDYES)
                return;
        }
    }
}

std::string TVadokispForm::SettingsBusyOnCloseText() const
{
    return LanguageLine(LanguageIndex,
                        "设置文件正被其他程序修改，本窗口的设置尚未保存。\n再试一次吗？（选“否”则不保存设置，直接关闭）",
                        "Another program is changing the settings file; this window's settings are not saved yet.\n"
                        "Try again? (No closes the window without saving them.)");
}

void TVadokispForm::SaveWindowSettings()
{
    PrivateProfile profile(settingsPath_);
    WriteMainFormSettings(profile, CollectSettings());

    int state = WindowStateNormal;
    if (isMinimized())
        state = WindowStateMinimised;
    else if (isMaximized())
        state = WindowStateMaximised;
    // The normal place and size, also of a maximised window: the place of
    // its frame as it was while normal (a maximised frame has other borders).
    const QRect normal = state == WindowStateNormal ? geometry() : normalGeometry();
    const QPoint frame = state == WindowStateNormal ? geometry().topLeft() - frameGeometry().topLeft()
                                                    : QPoint(placedMargins_.left(), placedMargins_.top());
    const WindowGeometry geometryToSave{normal.height(), normal.width(), normal.x() - frame.x(),
                                        normal.y() - frame.y()};
    const int xDpi = static_cast<int>(std::lround(screen()->logicalDotsPerInchX()));
    const int yDpi = static_cast<int>(std::lround(screen()->logicalDotsPerInchY()));
    WriteWindowGeometry(profile, state, xDpi, yDpi, geometryToSave);
    WriteDialogSettings(profile);
    profile.Save();
}

void TVadokispForm::closeEvent(QCloseEvent* event)
{
    bool allowed = true;
    Guarded([&] { allowed = FormCloseQuery(); });
    if (!allowed) {
        event->ignore();
        return;
    }
    Guarded([this] { FormClose(); });
    event->accept();
    QCoreApplication::quit();
}

void TVadokispForm::FormKeyPress(char key)
{
    const std::string_view button =
        HotKeyButton(key, PageControl1->currentIndex(), TakesTypedText(QApplication::focusWidget()));
    if (button.empty())
        return;
    if (auto* target = findChild<QPushButton*>(Q(std::string(button))))
        target->click();
}

bool TVadokispForm::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager frames the window once it shows, or moves it.
    if (watched == windowHandle() && (event->type() == QEvent::Expose || event->type() == QEvent::Move))
        Guarded([this] { KeepFrameOnScreen(); });
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr)
        return QMainWindow::eventFilter(watched, event);
    // Hints off: no tool tips in this window or its menus.
    if (event->type() == QEvent::ToolTip && !showHints_
        && (widget->window() == this || widget->window()->parentWidget() == this
            || qobject_cast<QMenu*>(widget) != nullptr))
        return true;
    if (widget->window() != this)
        return QMainWindow::eventFilter(watched, event);
    // Texts, a page or a port name that make the content larger: the window
    // grows once the content's layout has taken the change in.
    if (event->type() == QEvent::LayoutRequest && widget == static_cast<QScrollArea*>(centralWidget())->widget())
        GrowToContentLater();
    // A key travels up from the focused control to its parents; act once.
    const QWidget* focused = QApplication::focusWidget();
    if (event->type() == QEvent::KeyPress && (widget == focused || (focused == nullptr && widget == this))) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (widget == edFileName && key->key() == Qt::Key_Delete)
            Guarded([this] { edFileName->clear(); });
        const QString text = key->text();
        if (text.size() == 1 && text[0].unicode() < 128 && !(key->modifiers() & Qt::AltModifier))
            Guarded([this, text] { FormKeyPress(static_cast<char>(text[0].unicode())); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Small menu commands -------------------------------------------------------------

void TVadokispForm::N6Click()
{
    close();
}

void TVadokispForm::N2Click()
{
    // The menu item has checked itself already.
    showHints_ = N2->isChecked();
}

void TVadokispForm::menuGetNewVersionClick()
{
    OpenWebPage("/");
}

void TVadokispForm::menuWebClick()
{
    OpenWebPage("/");
}

void TVadokispForm::menuBBSClick()
{
    OpenWebPage("/bbs/index.asp");
}

void TVadokispForm::btnIAPHelpClick()
{
    OpenWebPage("/VadokIAP_Manual.htm");
}

void TVadokispForm::btnSettingGuideClick()
{
    QPushButton* pressed = tsSTMISP->btnSettingGuide;
    PopupMenuAdvance->popup(pressed->mapToGlobal(pressed->rect().topRight()));
}

// Both buttons open it at the handheld page's button, whichever was pressed.
void TVadokispForm::btnAdvanceClick()
{
    QPushButton* button = handheldPage->btnAdvance;
    PopupMenuAdvance->popup(button->mapToGlobal(button->rect().topRight()));
}

void TVadokispForm::OpenWebPage(const std::string& path)
{
    QDesktopServices::openUrl(QUrl(Q("http://" + SiteAddress + path)));
}

// --- Errors and results --------------------------------------------------------------

void TVadokispForm::Guarded(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowError(error.what());
    } catch (...) {
        ShowError("unknown error");
    }
}

void TVadokispForm::ShowError(const std::string& text) noexcept
{
    try {
        const std::string line = (LanguageIndex == 0 ? "出错: " : "Error: ") + text;
        if (Closing || !isVisible())
            AppMessageBox(line.c_str(), "Brimvo", MB_OK | MB_ICONERROR);
        else
            AddResultLine(line);
    } catch (...) {
        // Nothing is left to show it with.
    }
}

void TVadokispForm::AddResultLine(const std::string& line)
{
    memoResult->appendPlainText(Q(line));
    memoResult->verticalScrollBar()->setValue(memoResult->verticalScrollBar()->maximum());
}

}  // namespace brimvo
