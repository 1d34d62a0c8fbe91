/*
 * The program's main window and the host its FrameCore works through. The constructor makes the
 * core and the log. Create applies the stored look, builds the menus, toolbar, status bar and
 * output pane, checks the configuration and only then builds the view, so m_View stays null when
 * the check fails and the methods that reach the pages test for it. The core calls back through
 * the host methods at the end: posted tasks, queued messages and prompts, numbered timers, status
 * fields, console lines and page updates. The settings menus read the configuration, show a dialog
 * and hand the choice to the core.
 */
#include "CMainFrame.h"

#include <ctime>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTimer>
#include <QWindow>

#include "CDebugDlg.h"
#include "CCISAdjustInfoDlg.h"
#include "CCustomizeDlg.h"
#include "CNetOption.h"
#include "COstrevan2View.h"
#include "COtherSetting.h"
#include "COutputWnd.h"
#include "CRheostatOption.h"
#include "CRunCashDlg.h"
#include "CRuncashOption.h"
#include "CSendDataOption.h"
#include "CSerialOption.h"
#include "CStandardToolBar.h"
#include "CUpgradeDlg.h"
#include "CTypeIn.h"
#include "CWideStatusBar.h"
#include "FrameRelay.h"
#include "PagePrinter.h"
#include "application_look.h"
#include "edit_command_state.h"
#include "focused_edit.h"
#include "frame_commands.h"
#include "program_settings.h"
#include "station_log.h"
#include "station_version.h"

namespace ostrevan {

namespace {

// Where the window was left, in the station's own settings beside its look.
constexpr const char* kGeometryKey = "WindowGeometry";
constexpr const char* kDockStateKey = "WindowState";
// The output pane's first height: room for a few console lines, the rest
// for the pages.
constexpr int kOutputPaneHeight = 150;

// Maps the core's message icon to a message box icon; None, and any value the switch does not
// list, gives a box without an icon.
QMessageBox::Icon BoxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Today's local calendar time, used to date the log; localtime_r fills the caller's struct rather
// than a shared one.
std::tm LocalToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

CMainFrame::CMainFrame(SerialDeviceFolders folders, QWidget* parent)
    : QMainWindow(parent), m_Relay(new FrameRelay(this)), m_Look(StoredApplicationLook())
{
    // The core gets this window as its host; m_Relay and m_Look are already set up by the
    // initializer list.
    m_Core = std::make_unique<FrameCore>(*this, std::move(folders));
    // The log lives in the Log folder under the core's base folder and is set up before the first
    // lines below are written.
    SetUpStationLog(m_Core->Base() + "/Log", LocalToday());
    LogInfo("***************************************************");
    LogInfo("应用程序打开");
}

CMainFrame::~CMainFrame()
{
    // This runs before the QObject base deletes the child widgets, timers and relay, so the core
    // is closed while everything it calls back into still exists.
    m_Core->Close();
}

bool CMainFrame::Create()
{
    // The look is applied before any widget is built; its palettes are kept for ShowLook, which
    // runs once the view exists.
    const LookPalettes palettes = ApplyApplicationLook(m_Look);
    CreateMenus();
    m_StatusBar = new CWideStatusBar(this);
    setStatusBar(m_StatusBar);
    CreateOutputPane();
    // On a failed check, Create stops here and returns false with no view, leaving m_View null.
    if (!m_Core->CheckConfiguration(m_Core->Base()))
        return false;
    CreateView();
    ShowLook(palettes);
    return true;
}

void CMainFrame::ActivateFrame()
{
    m_Core->Activate();
}

void CMainFrame::ShowAsLastTime()
{
    const QSettings settings;
    // restoreGeometry gives false when nothing was stored or the stored bytes cannot be used,
    // which sends a first start down the full-screen path below; the toolbar and dock arrangement
    // is restored either way.
    const bool placed = restoreGeometry(settings.value(kGeometryKey).toByteArray());
    restoreState(settings.value(kDockStateKey).toByteArray());
    if (placed) {
        show();
        return;
    }
    // Without a window manager "maximised" alone keeps the first size.
    setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    // Shown normal first: once a window manager has framed it, its frame
    // is made to fill the screen's free area, and only then is the window
    // maximised. Un-maximised, it comes back there, title bar on the screen
    // (a window maximised before it is shown comes back with its inside
    // where the screen begins and its title bar above the screen).
    show();
    // The filter waits for the native window's first expose, when its frame margins are known.
    windowHandle()->installEventFilter(this);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Acts once, because the filter removes itself on the first expose that leaves the window
    // exposed. The window's inside is set to the free area less the frame: a 1920 x 1040 area with
    // margins left 1, top 30, right 1, bottom 1 gives 1918 x 1009, placed at the area's top left.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        const QRect room = screen()->availableGeometry();
        const QMargins frame = windowHandle()->frameMargins();
        resize(room.width() - frame.left() - frame.right(), room.height() - frame.top() - frame.bottom());
        move(room.topLeft());
        // Maximised from the event loop, after this expose has been handled.
        QTimer::singleShot(0, this, [this] { showMaximized(); });
    }
    // Every event, this expose included, still goes on to the base class.
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Told before the window goes, so the box waits for the operator.
    if (!StoreProgramSettings({{kGeometryKey, saveGeometry()}, {kDockStateKey, saveState()}}))
        ConfirmMessage(SettingsNotWrittenText(ProgramSettingsFile().toStdString()), MessageIcon::Error);
    // The window closes whether or not the settings were written.
    QMainWindow::closeEvent(event);
}

// ---- bars ---------------------------------------------------------------------

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text)
{
    // Each entry carries its command number as data and is kept in m_Commands. A later entry with
    // the same number replaces the earlier one there, and CommandAction gives nullptr for a number
    // never added.
    QAction* action = menu->addAction(text);
    action->setData(id);
    m_Commands[id] = action;
    return action;
}

QAction* CMainFrame::CommandAction(int id) const
{
    const auto found = m_Commands.find(id);
    return found == m_Commands.end() ? nullptr : found->second;
}

void CMainFrame::CreateMenus()
{
    QMenu* settings = menuBar()->addMenu("设置");
    connect(AddCommand(settings, ID_SERIAL_OPTION, "串口配置"), &QAction::triggered, this,
            &CMainFrame::OnSerialOptionMenu);
    connect(AddCommand(settings, ID_NET_OPTION, "网络配置"), &QAction::triggered, this, &CMainFrame::OnNetOptionMenu);
    settings->addSeparator();
    connect(AddCommand(settings, ID_RUNCASH_OPTION, "走钞保存数据项"), &QAction::triggered, this,
            &CMainFrame::OnRunCashOptionMenu);
    connect(AddCommand(settings, ID_SEND_DATA_OPTION, "网络数据发送类型"), &QAction::triggered, this,
            &CMainFrame::OnSendDataOptionMenu);
    settings->addSeparator();
    connect(AddCommand(settings, ID_RHEOSTAT_OPTION, "数字电位器调试项"), &QAction::triggered, this,
            &CMainFrame::OnRheostatOptionMenu);
    // The flash entries are enabled afresh from the core each time the settings menu is about to
    // open.
    QAction* saveFlash = AddCommand(settings, ID_SAVE_FLASH, "将校准结果存入flash");
    QAction* reloadFlash = AddCommand(settings, ID_RELOAD_FLASH, "从flash中重载校准结果");
    connect(saveFlash, &QAction::triggered, this, [this] { m_Core->SaveFlash(); });
    connect(reloadFlash, &QAction::triggered, this, [this] { m_Core->ReloadFlash(); });
    connect(settings, &QMenu::aboutToShow, this, [this, saveFlash, reloadFlash] {
        saveFlash->setEnabled(m_Core->FlashMenusEnabled());
        reloadFlash->setEnabled(m_Core->FlashMenusEnabled());
    });

    // Made before the view menu, whose bars submenu takes the toolbar's show-or-hide entry.
    m_ToolBar = new CStandardToolBar(this);
    addToolBar(m_ToolBar);

    QMenu* view = menuBar()->addMenu("视图(&V)");
    m_BarsMenu = view->addMenu("工具栏和停靠窗口(&T)");
    m_BarsMenu->addAction(m_ToolBar->toggleViewAction());
    QAction* statusBarShown = AddCommand(view, ID_VIEW_STATUS_BAR, "状态栏(&S)");
    statusBarShown->setCheckable(true);
    statusBarShown->setChecked(true);
    connect(statusBarShown, &QAction::toggled, this, [this](bool shown) { statusBar()->setVisible(shown); });
    QMenu* looks = view->addMenu("应用程序外观(&A)");
    auto* lookGroup = new QActionGroup(this);
    const std::pair<int, const char*> lookItems[] = {
        {ID_LOOK_WINDOWS_2000, "Windows 2000(&2)"}, {ID_LOOK_OFFICE_XP, "Office XP(&X)"},
        {ID_LOOK_WINDOWS_XP, "Windows XP(&W)"},     {ID_LOOK_OFFICE_2003, "Office 2003(&3)"},
        {ID_LOOK_VS_2005, "Visual Studio 200&5"},   {ID_LOOK_VS_2008, "Visual Studio 200&8"}};
    const std::pair<int, const char*> office2007[] = {{ID_LOOK_OFFICE_2007_BLUE, "蓝色样式(&B)"},
                                                      {ID_LOOK_OFFICE_2007_BLACK, "黑色样式(&L)"},
                                                      {ID_LOOK_OFFICE_2007_SILVER, "银色样式(&S)"},
                                                      {ID_LOOK_OFFICE_2007_AQUA, "水绿色样式(&A)"}};
    auto addLook = [&](QMenu* menu, int id, const char* text) {
        QAction* action = AddCommand(menu, id, text);
        action->setCheckable(true);
        // Checked for the look the window started with, and the action group keeps only one look
        // checked. The look numbers are also the m_Commands keys that OnApplicationLook uses to
        // find the previous entry again.
        action->setChecked(id == m_Look);
        lookGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { OnApplicationLook(id); });
    };
    for (const auto& [id, text] : lookItems)
        addLook(looks, id, text);
    QMenu* office = looks->addMenu("Office 2007(&7)");
    for (const auto& [id, text] : office2007)
        addLook(office, id, text);
    addLook(looks, ID_LOOK_WINDOWS_7, "Windows 7(&D)");

    QMenu* help = menuBar()->addMenu("帮助(&H)");
    QAction* about = AddCommand(help, ID_APP_ABOUT, "关于 Ostrevan2(&A)...");
    connect(about, &QAction::triggered, this, &CMainFrame::OnAppAbout);
    // The about entry is handed on so it also gets an icon and a place on the toolbar.
    CreateToolBarCommands(about);
}

// A command of the frame itself: its keys work whether or not a toolbar
// button shows it.
QAction* CMainFrame::AddFrameCommand(int id, const QString& text, const QString& iconText, const char* iconName,
                                     const QStringList& keys)
{
    // QIcon::fromTheme gives an empty icon for an empty name or one the theme lacks, so the pane
    // and customise commands below have no icon.
    auto* action = new QAction(QIcon::fromTheme(iconName), text, this);
    action->setIconText(iconText);
    action->setToolTip(iconText);
    action->setData(id);
    QList<QKeySequence> shortcuts;
    for (const QString& key : keys)
        shortcuts.push_back(QKeySequence(key));
    action->setShortcuts(shortcuts);
    addAction(action);
    m_Commands[id] = action;
    return action;
}

// The standard toolbar's buttons and the accelerators. Cut, copy, paste
// and undo act on the control that has the focus; print, direct print and
// print preview print the view's current page.
void CMainFrame::CreateToolBarCommands(QAction* about)
{
    const struct {
        int id;
        const char* text;
        const char* iconText;
        const char* iconName;
        QStringList keys;
        EditCommand command;
    } edits[] = {
        {ID_EDIT_CUT, "剪切(&T)", "剪切", "edit-cut", {"Ctrl+X", "Shift+Del"}, EditCommand::Cut},
        {ID_EDIT_COPY, "复制(&C)", "复制", "edit-copy", {"Ctrl+C", "Ctrl+Ins"}, EditCommand::Copy},
        {ID_EDIT_PASTE, "粘贴(&P)", "粘贴", "edit-paste", {"Ctrl+V", "Shift+Ins"}, EditCommand::Paste},
        {ID_EDIT_UNDO, "撤消(&U)", "撤消", "edit-undo", {"Ctrl+Z", "Alt+Backspace"}, EditCommand::Undo},
    };
    for (const auto& edit : edits) {
        // Each edit command works on whichever control has the focus when it fires, not when it
        // was built.
        connect(AddFrameCommand(edit.id, edit.text, edit.iconText, edit.iconName, edit.keys), &QAction::triggered,
                this, [command = edit.command] { EditControl(QApplication::focusWidget(), command); });
    }
    // The toolbar's cut, copy and paste are greyed as the pop-up menu's are.
    new EditCommandState({{CommandAction(ID_EDIT_CUT), EditCommand::Cut},
                          {CommandAction(ID_EDIT_COPY), EditCommand::Copy},
                          {CommandAction(ID_EDIT_PASTE), EditCommand::Paste}},
                         this);

    // The printer asks for the page only when a print command fires, and gets nullptr while no
    // view exists.
    m_Printing = std::make_unique<PagePrinter>(
        [this]() -> QWidget* { return m_View != nullptr ? m_View->Page(m_View->CurrentTab()) : nullptr; }, this);
    QAction* print = AddFrameCommand(ID_FILE_PRINT, "打印(&P)...", "打印", "document-print", {"Ctrl+P"});
    QAction* direct = AddFrameCommand(ID_FILE_PRINT_DIRECT, "直接打印(&D)", "直接打印", "document-print", {});
    QAction* preview =
        AddFrameCommand(ID_FILE_PRINT_PREVIEW, "打印预览(&V)", "打印预览", "document-print-preview", {});
    // Each print command reports a failed start through PrintDone.
    connect(print, &QAction::triggered, this, [this] { PrintDone(m_Printing->Print()); });
    connect(direct, &QAction::triggered, this, [this] { PrintDone(m_Printing->PrintDirect()); });
    connect(preview, &QAction::triggered, this, [this] { PrintDone(m_Printing->PrintPreview()); });

    connect(AddFrameCommand(ID_NEXT_PANE, "下一窗格", "下一窗格", "", {"F6"}), &QAction::triggered, this,
            &CMainFrame::OnNextPane);
    connect(AddFrameCommand(ID_PREV_PANE, "前一窗格", "前一窗格", "", {"Shift+F6"}), &QAction::triggered, this,
            &CMainFrame::OnNextPane);

    about->setIcon(QIcon::fromTheme("help-about"));
    about->setIconText("关于");
    QAction* customize = AddFrameCommand(ID_VIEW_CUSTOMIZE, "自定义...", "自定义...", "", {});
    connect(customize, &QAction::triggered, this, &CMainFrame::OnViewCustomize);
    // Cut, copy, paste, the three print commands and about become the toolbar's buttons, with the
    // customise command passed alongside.
    m_ToolBar->SetButtons({CommandAction(ID_EDIT_CUT), CommandAction(ID_EDIT_COPY), CommandAction(ID_EDIT_PASTE),
                           print, direct, preview, about},
                          customize, {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_FILE_PRINT, ID_APP_ABOUT});
}

// The toolbars' and panes' menu (a right click on a bar) ends with the
// customise command.
QMenu* CMainFrame::createPopupMenu()
{
    // The base gives nullptr when the window has no toolbar or dock to list; a new empty menu then
    // still offers customise. The caller owns the returned menu.
    QMenu* menu = QMainWindow::createPopupMenu();
    if (menu == nullptr)
        menu = new QMenu(this);
    menu->addSeparator();
    menu->addAction(CommandAction(ID_VIEW_CUSTOMIZE));
    return menu;
}

void CMainFrame::OnViewCustomize()
{
    // The dialog starts from the toolbar's buttons and the commands shown now. A choice that
    // ChooseCommands cannot store is reported as the program settings file not written.
    CCustomizeDlg dialog(m_ToolBar->Buttons(), m_ToolBar->ShownCommands(), this);
    if (dialog.exec() == QDialog::Accepted && !m_ToolBar->ChooseCommands(dialog.Chosen()))
        m_Core->SettingsNotWritten(ProgramSettingsFile().toStdString());
}

// The window's two panes are the view and the output pane: the next (and
// the previous) pane takes the keyboard focus onto its tabs.
void CMainFrame::OnNextPane()
{
    if (m_View == nullptr)
        return;
    // With the focus inside the view, it moves to the output pane's widget. Otherwise it moves to
    // the view's own tab bar, which must be a direct child; if there is none, nothing happens.
    if (m_View->isAncestorOf(QApplication::focusWidget()))
        m_Output->widget()->setFocus(Qt::ShortcutFocusReason);
    else if (auto* tabs = m_View->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
        tabs->setFocus(Qt::ShortcutFocusReason);
}

void CMainFrame::PrintDone(bool printed)
{
    // Any print command that fails to start gives this one error box.
    if (!printed)
        ShowMessage("打印机无法启动，请检查打印机设置！", MessageIcon::Error);
}

// A new desktop font: the output pane's lists take it.
bool CMainFrame::event(QEvent* event)
{
    // m_Output is null until CreateOutputPane has run, so a font change before that is only passed
    // on.
    if (event->type() == QEvent::ApplicationFontChange && m_Output != nullptr)
        m_Output->ApplyFont();
    return QMainWindow::event(event);
}

void CMainFrame::CreateOutputPane()
{
    m_Output = new COutputWnd(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_Output);
    resizeDocks({m_Output}, {kOutputPaneHeight}, Qt::Vertical);
    // Uses m_BarsMenu, so this must follow CreateMenus; the pane's show-or-hide entry joins the
    // toolbar's there.
    m_BarsMenu->addAction(m_Output->toggleViewAction());
}

void CMainFrame::CreateView()
{
    m_View = new COstrevan2View(this);
    setCentralWidget(m_View);
    COstrevan2View::TabRules rules;
    // The view's tab rules call into the core, or back into the frame, when tabs change; a refusal
    // is shown as an error box.
    rules.typeInPage = [this](bool entering) { m_Core->TypeInPage(entering); };
    rules.upgrading = [this] { return m_Core->Flags().upgrading; };
    rules.settingsChosen = [this] { SettingsTabChosen(); };
    rules.runCashChosen = [this] { m_Core->RunCashTabChosen(); };
    rules.refuse = [this](const QString& text) { ShowMessage(text.toStdString(), MessageIcon::Error); };
    m_View->SetTabRules(std::move(rules));
    // The casts expect the page at each tab number to be of that type; each page gets the core
    // here, before it can send anything.
    static_cast<CDebugDlg*>(m_View->Page(tab::kDebug))->AttachFrame(m_Core.get());
    m_View->SettingsPage()->Attach(*m_Core);
    static_cast<CUpgradeDlg*>(m_View->Page(tab::kUpgrade))->Attach(*m_Core);
    static_cast<CRunCashDlg*>(m_View->Page(tab::kRunCash))->AttachFrame(m_Core.get());
    static_cast<CTypeIn*>(m_View->Page(tab::kTypeIn))->AttachFrame(m_Core.get());
}

// The settings page shows the machine's network settings, read as a page
// reset does; a failed read leaves the page as it was.
void CMainFrame::SettingsTabChosen()
{
    m_View->SettingsPage()->ResetPage();
}

void CMainFrame::OnApplicationLook(int look)
{
    // The look is stored first. On failure, the group has already checked the clicked entry, so
    // the current look's entry is checked again, the settings file is reported and the look stays
    // as it was.
    if (!StoreApplicationLook(look)) {
        if (QAction* current = CommandAction(m_Look))
            current->setChecked(true);
        m_Core->SettingsNotWritten(ProgramSettingsFile().toStdString());
        return;
    }
    // The wait cursor covers restyling every widget and is removed afterwards.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_Look = look;
    ShowLook(ApplyApplicationLook(look));
    QApplication::restoreOverrideCursor();
}

// The frame and what it holds take the frame's palette; the pages take
// their own.
void CMainFrame::ShowLook(const LookPalettes& palettes)
{
    setPalette(palettes.frame);
    if (m_View != nullptr) {
        m_View->SetPagesPalette(palettes.pages);
        m_View->StyleChanged();
    }
}

void CMainFrame::OnAppAbout()
{
    QMessageBox::about(this, "关于 Ostrevan2", QString("Ostrevan2\n当前版本：%1").arg(kStationVersion));
}

// ---- settings menus --------------------------------------------------------------

void CMainFrame::ConfigurationNotWritten()
{
    // These menus store into the configuration file, so a failed write reports that file rather
    // than the program settings file.
    m_Core->SettingsNotWritten(m_Core->Paths().configFile);
}

void CMainFrame::OnSerialOptionMenu()
{
    std::string comName;
    // The dialog gets the link's serial ports and the port name read from the configuration.
    ReadSerialOption(m_Core->Paths().configFile, comName);
    CSerialOption dialog(m_Core->Link().SerialPorts(), comName, this);
    // Nothing chosen keeps the console on the configured port.
    if (dialog.exec() != QDialog::Accepted || dialog.ComName().empty())
        return;
    // A false return from the core is reported as the configuration file not written.
    if (!m_Core->ChooseSerialPort(dialog.ComName()))
        ConfigurationNotWritten();
}

void CMainFrame::OnNetOptionMenu()
{
    NETWORK_PARAMS params;
    ReadNetworkParams(m_Core->Paths().configFile, params);
    CNetOption dialog(params.ipAddress, params.ipMask, params.ipGateway, this);
    // Only an accepted dialog reaches the core, with the three addresses as the dialog holds them.
    if (dialog.exec() == QDialog::Accepted
        && !m_Core->ChooseNetwork(dialog.IpAddress(), dialog.IpMask(), dialog.IpGateway()))
        ConfigurationNotWritten();
}

void CMainFrame::OnRheostatOptionMenu()
{
    std::vector<RHEOSTAT_ITEM> items;
    ReadDignetOption(items, m_Core->Paths().configFile);
    CRheostatOption dialog(items, this);
    // The potentiometer items follow the same path: read from the configuration, edited, then
    // handed to the core.
    if (dialog.exec() == QDialog::Accepted && !m_Core->ChooseRheostatItems(dialog.Items()))
        ConfigurationNotWritten();
}

void CMainFrame::OnRunCashOptionMenu()
{
    SAVE_OPTIONS options;
    ReadSaveOptions(options, m_Core->Paths().configFile);
    CRuncashOption dialog(options, this);
    dialog.exec();
}

void CMainFrame::OnSendDataOptionMenu()
{
    std::vector<int> types;
    ReadSendDataTypes(types, m_Core->Paths().configFile);
    CSendDataOption dialog(types, this);
    // The same path applies to the data types sent over the network.
    if (dialog.exec() == QDialog::Accepted && !m_Core->ChooseSendDataTypes(dialog.Types()))
        ConfigurationNotWritten();
}

// ---- IFrameHost ------------------------------------------------------------------

void CMainFrame::Post(std::function<void()> task)
{
    // Tasks are handed to m_Relay, the window's child made in the constructor.
    m_Relay->Post(std::move(task));
}

// Not modal to the caller: the frame goes on with its queued work while the
// operator reads it.
void CMainFrame::ShowMessage(const std::string& text, MessageIcon icon)
{
    // Every message is queued, and a box opens at once only when none is open, so the caller
    // returns while the operator reads.
    m_WaitingMessages.emplace_back(text, icon);
    if (m_OpenMessage == nullptr)
        OpenNextMessage();
}

void CMainFrame::OpenNextMessage()
{
    if (m_WaitingMessages.empty())
        return;
    // The text and icon are copied out before the queue entry is dropped.
    const auto [text, icon] = m_WaitingMessages.front();
    m_WaitingMessages.pop_front();
    // open() shows the box window-modal and returns at once; the box deletes itself when closed.
    // For example, three messages queued while one box is up appear one after another in the order
    // they came.
    auto* box = new QMessageBox(BoxIcon(icon), "Ostrevan2", QString::fromStdString(text), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_OpenMessage = box;
    // When a box finishes, the next waiting message opens, until the queue is empty.
    connect(box, &QDialog::finished, this, [this] {
        m_OpenMessage = nullptr;
        OpenNextMessage();
    });
    box->open();
}

bool CMainFrame::AskOkCancel(const std::string& text, MessageIcon icon)
{
    // When m_Prompter is set, it answers in place of the box.
    if (m_Prompter)
        return m_Prompter(text, icon);
    QMessageBox box(BoxIcon(icon), "Ostrevan2", QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    // True only for OK; Cancel or closing the box gives false.
    return box.exec() == QMessageBox::Ok;
}

void CMainFrame::ConfirmMessage(const std::string& text, MessageIcon icon)
{
    // Unlike ShowMessage, this blocks until OK and does not wait behind queued messages.
    QMessageBox box(BoxIcon(icon), "Ostrevan2", QString::fromStdString(text), QMessageBox::Ok, this);
    box.exec();
}

int CMainFrame::AskCalibrationWarning(const std::string& text)
{
    CCISAdjustInfoDlg dialog(this);
    // The dialog's answer goes back to the core unchanged.
    return dialog.Ask(text);
}

void CMainFrame::StartTimer(int id, int periodMs)
{
    // One timer per number, made on first use and reused; starting it again restarts it with the
    // new period, and each timeout calls the core's OnTimer with that number.
    QTimer*& timer = m_Timers[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { m_Core->OnTimer(id); });
    }
    timer->start(periodMs);
}

void CMainFrame::KillTimer(int id)
{
    // An unknown number is ignored; a stopped timer is kept for the next StartTimer.
    if (const auto found = m_Timers.find(id); found != m_Timers.end())
        found->second->stop();
}

void CMainFrame::ShowStatus(const StatusBarFields& fields)
{
    m_StatusBar->SetFields(fields);
}

void CMainFrame::AddSerialLine(const std::string& line)
{
    // The output calls expect CreateOutputPane to have run.
    m_Output->AddSerialLine(line);
}

void CMainFrame::AddErrorLine(const std::string& text)
{
    m_Output->AddErrorLine(text);
}

void CMainFrame::SetOutputLineLimit(int limit)
{
    m_Output->SetLineLimit(limit);
}

int CMainFrame::CurrentTab() const
{
    // Without a view, the debug tab counts as the current one.
    return m_View != nullptr ? m_View->CurrentTab() : tab::kDebug;
}

void CMainFrame::UpdateCurrentPage(int type)
{
    // The page is refreshed from the core's current data; nothing happens without a view.
    if (m_View != nullptr)
        m_View->UpdateCurrentPage(type, m_Core->Data());
}

void CMainFrame::UpdatePages(int selector, int type)
{
    // selector goes to the view as it is, with the core's data.
    if (m_View != nullptr)
        m_View->UpdatePages(selector, m_Core->Data(), type);
}

void CMainFrame::ResetPages(int selector)
{
    if (m_View != nullptr)
        m_View->ResetPages(selector);
}

void CMainFrame::LoadPageSettings(int selector, const CONFIG_PATHS& paths)
{
    if (m_View != nullptr)
        m_View->LoadPageSettings(selector, paths);
}

}  // namespace ostrevan
