#pragma once

// The station's main window: menus, toolbar, tall status bar, the view with
// its five pages and the docked output pane. The frame's logic is in
// FrameCore; this class shows what it asks and hands it the operator's
// commands.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "application_look.h"
#include "frame_core.h"
#include "frame_host.h"

class QAction;
class QMenu;
class QTimer;

namespace ostrevan {

class COstrevan2View;
class COutputWnd;
class CStandardToolBar;
class CWideStatusBar;
class FrameRelay;
class PagePrinter;

class CMainFrame : public QMainWindow, public IFrameHost {
    Q_OBJECT
public:
    // Makes the link and the program log (throws what the link throws).
    explicit CMainFrame(SerialDeviceFolders folders = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds the bars, the output pane and the view; false when the
    // configuration is missing.
    bool Create();
    // Starts the link.
    void ActivateFrame();
    // Shows the window with the size and output pane it had when it was
    // last closed; maximised the first time.
    void ShowAsLastTime();

    FrameCore& Core() { return *m_Core; }
    COstrevan2View* View() const { return m_View; }
    COutputWnd* Output() const { return m_Output; }
    CWideStatusBar* WideStatusBar() const { return m_StatusBar; }
    CStandardToolBar* StandardToolBar() const { return m_ToolBar; }
    // Prints the view's current page (print, direct print, print preview).
    PagePrinter& Printing() { return *m_Printing; }
    QAction* CommandAction(int id) const;
    // Replaces the modal question box (for tests that answer by script).
    void SetPrompter(std::function<bool(const std::string&, MessageIcon)> prompter) { m_Prompter = std::move(prompter); }

    // IFrameHost
    void Post(std::function<void()> task) override;
    // One box at a time: a message that comes while a box is open waits
    // until that box is closed, so no box lies over another.
    void ShowMessage(const std::string& text, MessageIcon icon) override;
    bool AskOkCancel(const std::string& text, MessageIcon icon) override;
    void ConfirmMessage(const std::string& text, MessageIcon icon) override;
    int AskCalibrationWarning(const std::string& text) override;
    void StartTimer(int id, int periodMs) override;
    void KillTimer(int id) override;
    void ShowStatus(const StatusBarFields& fields) override;
    void AddSerialLine(const std::string& line) override;
    void AddErrorLine(const std::string& text) override;
    void SetOutputLineLimit(int limit) override;
    int CurrentTab() const override;
    void UpdateCurrentPage(int type) override;
    void UpdatePages(int selector, int type) override;
    void ResetPages(int selector) override;
    void LoadPageSettings(int selector, const CONFIG_PATHS& paths) override;

    // The bars' menu, ending with the customise command.
    QMenu* createPopupMenu() override;

protected:
    bool event(QEvent* event) override;
    // The first start's maximising, once the window is framed.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Keeps the window's size and the output pane's height for the next start.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateMenus();
    void CreateToolBarCommands(QAction* about);
    QAction* AddFrameCommand(int id, const QString& text, const QString& iconText, const char* iconName,
                             const QStringList& keys);
    void CreateOutputPane();
    void CreateView();
    QAction* AddCommand(QMenu* menu, int id, const QString& text);
    void OnApplicationLook(int look);
    void ShowLook(const LookPalettes& palettes);
    void OnSerialOptionMenu();
    void OnNetOptionMenu();
    void OnRheostatOptionMenu();
    void OnRunCashOptionMenu();
    void OnSendDataOptionMenu();
    void OnAppAbout();
    void OnViewCustomize();
    void OnNextPane();
    void PrintDone(bool printed);
    void SettingsTabChosen();
    void ConfigurationNotWritten();
    void OpenNextMessage();

    FrameRelay* m_Relay;
    std::unique_ptr<FrameCore> m_Core;
    CWideStatusBar* m_StatusBar = nullptr;
    CStandardToolBar* m_ToolBar = nullptr;
    std::unique_ptr<PagePrinter> m_Printing;
    COutputWnd* m_Output = nullptr;
    COstrevan2View* m_View = nullptr;
    QMenu* m_BarsMenu = nullptr;
    std::map<int, QAction*> m_Commands;
    std::map<int, QTimer*> m_Timers;
    int m_Look;
    std::function<bool(const std::string&, MessageIcon)> m_Prompter;
    // The message box open now (none once it is closed) and the messages
    // waiting for it to close.
    QPointer<QMessageBox> m_OpenMessage;
    std::deque<std::pair<std::string, MessageIcon>> m_WaitingMessages;
};

}  // namespace ostrevan
