#pragma once

// The programmer's main window: the program-file group, the four pages, the
// result list, the menus and the settings file they are kept in.

#include "EngineHost.h"
#include "HandheldPageHost.h"
#include "LinuxDisks.h"
#include "MainFormSettings.h"
#include "PortMenu.h"
#include "PortProbe.h"
#include "ProductionRecord.h"
#include "QtTexts.h"
#include "SerialNoStep.h"
#include "SerialPortList.h"

#include <QMainWindow>
#include <QMargins>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QWindow;

namespace brimvo {

class HandheldCommands;
class HandheldPage;
class LpcIspPage;
class PrivateProfile;
class TAboutBox;
class TDB9HelpBox;
class TfmAvrFuse;
class TfmGetPassword;
class TfmP89LPC9xxFuse;
class TfmPocklarFile;
class TfmProgCount;
class TfmSTM8L10xOB;
class TfmSTM8L15xOB;
class TfmSTM8SOptionBytes;
class TfmSerialNo;
class TfmSerialization;
class TfmSTM32FOptionBytes;
class Stm32IapPage;
class Stm32IspPage;
class rscom;
struct JobInputs;
struct ProgrammingCommand;

// What the window is started with (the program's main function fills it from
// the environment and the command line; tests from their fixtures).
struct MainFormOptions {
    std::string SettingsPath;
    bool SettingsInUserFolder = false;  // the program's folder was not writable
    int SystemLanguage = 1;             // 0 when the system speaks Simplified Chinese
    SerialPortSources PortSources;
    PortProbeRoots ProbeRoots;
    std::string ChosenPort;  // a port to choose at start when it is listed
    DiskLocations HandheldDisks;  // where the handheld is looked for
};

// The window is the engine's host (through EngineHostRelay): its report
// operations run on the window's thread. It is the handheld page's host too.
class TVadokispForm : public QMainWindow, public EngineHost, public HandheldPageHost {
    Q_OBJECT
public:
    // The engine rscom1 must exist.
    explicit TVadokispForm(const MainFormOptions& options, QWidget* parent = nullptr);
    ~TVadokispForm() override;

    // --- Program file and option bytes ------------------------------------------
    // Loads the file into the engine's image; ImageLength, or -1.
    std::int32_t LoadProgramFile(const std::string& fileName);
    void PrepareSTM32OptionBytes();
    void menuSTM32FSettingOptionsClick();
    // Whether the image holds a file that loaded completely (the last load
    // succeeded).
    bool ImageLoaded() const { return imageLoaded_; }

    // --- Serial numbers and serialisation -----------------------------------------
    int ReadSerialNoSetting();
    void btnTestIncSerialInfoClick() override;
    void menuSerialNoClick();
    void menuSerializationClick();

    // --- Engine host (window's thread; AppendProgramLog on the engine's) ----------
    void ShowEngineMessage(const std::string& line) override;
    void ShowEngineProgress(std::int32_t progress) override;
    void DeleteLastResultLine() override;
    void IncrementSerialNo() override;
    void MissionEnded(const JobOutcome& outcome) override;
    void ClearResultLines() override;
    EngineControls ReadControls() override;
    void WriteEd1Text(const std::string& text) override;
    void AppendProgramLog(const std::string& text) override;
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

    // --- Programming pages ---------------------------------------------------------
    void bitbtnOpenFileClick();
    void btnReadStm32InfoClick();
    void btnSTM32EraseClick();
    void btnStartSTM32ISPClick();
    void btnReadChipClick();
    void btnBurnIAPClick();
    void btnConnectIAPClick();
    void btnDownThroughIAPClick();
    void btnLPCReadChipClick();
    void btnLPCEraseClick();
    void btnLPCProgramClick();
    void btnTestRamIspClick();
    void Timer1Timer();

    // --- Language ---------------------------------------------------------------
    void ApplyLanguage(int language);
    void N4Click();
    void N5Click();

    // --- Ports and bauds --------------------------------------------------------
    // fromMenu: drop the port menu down afterwards.
    void menuEnumPortClick(bool fromMenu);
    void menuComPortListClick(QAction* item);
    void menubps1200Click(QAction* item);

    // --- Form events --------------------------------------------------------------
    void FormActivate();
    // Returns whether closing may go on (always).
    bool FormCloseQuery();
    void FormClose();
    // A letter key seen before the focused control gets it.
    void FormKeyPress(char key);

    // --- Option dialogs of the handheld's chip families ----------------------------
    void menuAvrFuseSettingClick();
    void menuSTM8SOptionSettingClick();
    void menuSTM8L15xOptionSettingClick();
    void menuSTM8L10xOptionSettingClick();
    void menuP89LPC9xxSettingClick();
    void menuSetProgCountClick();
    TfmProgCount* fmProgCount = nullptr;
    TfmPocklarFile* fmPocklarFile = nullptr;  // made at start, never shown
    TfmAvrFuse* fmAvrFuse = nullptr;
    TfmSTM8SOptionBytes* fmSTM8SOptionBytes = nullptr;
    TfmSTM8L15xOB* fmSTM8L15xOB = nullptr;
    TfmSTM8L10xOB* fmSTM8L10xOB = nullptr;
    TfmP89LPC9xxFuse* fmP89LPC9xxFuse = nullptr;

    // --- Small menu commands ---------------------------------------------------
    void N6Click();
    void N2Click();
    void menuGetNewVersionClick();
    void menuWebClick();
    void menuBBSClick();
    void btnIAPHelpClick();
    void btnSettingGuideClick();
    void btnAdvanceClick();

    // --- Boxes and the handheld's manual ---------------------------------------------
    void N10Click();
    void DB91Click();
    void menuLoaderHelpClick();
    TAboutBox* AboutBox = nullptr;
    TDB9HelpBox* DB9HelpBox = nullptr;
    TfmGetPassword* fmGetPassword = nullptr;

    // Runs a handler: an error it throws is shown in the result list (or in
    // a message box once the window is closing) and the program goes on.
    void Guarded(const std::function<void()>& handler) noexcept override;
    // Shows an error as Guarded does.
    void ShowError(const std::string& text) noexcept override;
    // Adds one line to the result list.
    void AddResultLine(const std::string& line) override;

    // --- Handheld page host -----------------------------------------------------------
    int Language() const override { return LanguageIndex; }
    void ShowResultsFromTop() override;
    QFileDialog& OpenDialog() override { return *od1; }
    std::string ProgramFileForHandheld() override;
    ProjectInputs HandheldProjectInputs() override;

    const std::string& SettingsPath() const { return settingsPath_; }
    bool ShowsHints() const { return showHints_; }

    // --- Fields -------------------------------------------------------------------
    std::uint8_t Closing = 0;
    std::array<std::uint32_t, 8> BaseCandidates{};
    std::int32_t BaseCandidateCount = 0;
    std::string WorkText;
    std::int32_t LanguageIndex = 0;
    std::uint8_t FirstRun = 0;
    std::string BaudText;
    std::int32_t BaudIndex = 0;
    std::vector<QAction*> PortMenuItems;
    std::vector<TComPortList> PortList;
    std::int32_t PortIndex = -1;
    std::string ChosenPortName;
    // The IAP loader's write-enable suffix (settings key of our own).
    std::string WriteEnableSuffix;
    std::array<std::uint8_t, 64> SerialNoRecord{};
    std::string EditionText;
    std::string IspCodeProtectPwd;

    // --- Controls -----------------------------------------------------------------
    QGroupBox* gbFileName = nullptr;
    QLineEdit* edFileName = nullptr;
    QPushButton* bitbtnOpenFile = nullptr;
    QCheckBox* chkbReloadFile = nullptr;
    QFrame* Panel2 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tsPocklar = nullptr;
    Stm32IspPage* tsSTMISP = nullptr;
    Stm32IapPage* tsSTMIAPFree = nullptr;
    LpcIspPage* tsNXPISP = nullptr;
    QFrame* Panel4 = nullptr;
    QComboBox* cbRtsDtrUsage = nullptr;
    QFrame* Panel1 = nullptr;
    QPlainTextEdit* memoResult = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    std::array<QLabel*, 3> sbStatusBarPanels{};
    QTimer* Timer1 = nullptr;
    QFileDialog* od1 = nullptr;
    QFileDialog* sd1 = nullptr;

    // Handheld page, and its firmware update and the password items.
    HandheldPage* handheldPage = nullptr;
    std::unique_ptr<HandheldCommands> handheldCommands;

    // Main menu.
    QMenu* N1 = nullptr;
    QAction* menuBeepEnable = nullptr;
    QAction* MenuUseVadokComm = nullptr;
    QAction* N6 = nullptr;
    QMenu* menuHelp = nullptr;
    QAction* menuGetNewVersion = nullptr;
    QAction* menuBBS = nullptr;
    QAction* N10 = nullptr;
    QAction* N2 = nullptr;
    QAction* DB91 = nullptr;
    QAction* menuLoaderHelp = nullptr;
    QMenu* Language1 = nullptr;
    QAction* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* menuEnumPort = nullptr;
    QMenu* menuPortSelect = nullptr;
    QMenu* menuBps = nullptr;
    QAction* menuWeb = nullptr;

    // Dialogs (made after the window itself, as each reads its own settings).
    TfmSTM32FOptionBytes* fmSTM32FOptionBytes = nullptr;
    TfmSerialNo* fmSerialNo = nullptr;
    TfmSerialization* fmSerialization = nullptr;

    // Popup menus.
    QMenu* PopupMenuAdvance = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateHandheldPage();
    void KeepChoiceBoxesToTheirText();
    void CreateMenus();
    void CreatePopupMenus();
    void ConnectHandlers();
    void ApplyEdition();
    void SetDesignTexts();

    void ReadSettings();
    // The dialogs read their own sections as they are made, after the window's.
    void CreateDialogs();
    // Each dialog's section, in the order the window writes them at close.
    void WriteDialogSettings(PrivateProfile& profile) const;
    // The serialisation dialog's "..." button: the window's open dialog.
    void ChooseSerializationLibrary();
    void ApplySettings(const MainFormSettings& settings);
    MainFormSettings CollectSettings() const;
    void ChoosePort(int index);
    void ChooseBaud(int index);
    void SetLpcBaud(std::int32_t baud);
    void HandChoiceToEngine();
    // Window geometry: the client size the content needs without scroll
    // bars, and with every item of the menu bar in the bar itself; the free
    // area of the screen a frame belongs on; the frame put there, held
    // inside it (title bar and borders included).
    QSize ClientSizeForContent() const;
    QSize ClientSizeForEverything() const;
    QRect ScreenRoomFor(const WindowGeometry& wanted) const;
    void PlaceFrame(const WindowGeometry& wanted, const QRect& room);
    void KeepFrameOnScreen();
    void GrowToContent();
    void GrowToContentLater();
    void OpenWebPage(const std::string& path);

    // The busy rule, then the command's job prepared and handed over.
    void RunCommand(const ProgrammingCommand& command, const std::string& readFlashFileName = {});
    JobInputs CurrentJobInputs() const;
    bool ReloadProgramFile(bool chineseLine);
    void AddLoadFailureLine(bool chineseLine);
    void StartEngineMission(std::string_view mission);
    void WaitThenStartNextChip();
    // The production record of the chip the command starts, and kept when
    // its mission ends (when the settings name a record file).
    void BeginRecord(const ProgrammingCommand& command);
    void KeepRecord(const JobOutcome& outcome);
    // Steps the settings file's serial number without a chip (after saving
    // the operator's changes): the new value's text, or nothing when serial
    // numbers are off or cannot be stepped (that reason is then a line).
    std::optional<std::string> StepSerialNumber();
    // Writes what the operator changed in the serial-number dialog over what
    // the settings file holds now, and shows the file's section. Throws
    // SerialNoRefused, LockWaitStopped.
    void SaveSerialNoEdits();
    // The window waits this briefly for the settings file's lock, never
    // longer: a change that cannot wait is said and kept in the controls.
    LockWait ShortLockWait() const;
    // The line for a change of the settings file that did not get its lock.
    std::string SettingsBusyLine() const;
    // The question asked when the window closes and the lock is not had.
    std::string SettingsBusyOnCloseText() const;
    // Writes the window's settings into the file; the caller holds the lock.
    void SaveWindowSettings();

    // Connects the boxes, the handheld's manual, and the handheld commands
    // to the page's update popup and the password items.
    void ConnectHandheldAndHelpItems();

    rscom& engine_;
    std::string settingsPath_;
    MainFormOptions options_;
    bool showHints_ = true;
    QtTexts qtTexts_;
    bool activated_ = false;
    // Where the window's frame was last put, the size of its inside, and the
    // window manager's frame as it was known then (the window is normal when
    // it is put).
    QPoint placedFrame_;
    QSize placedSize_;
    QMargins placedMargins_;
    // What the content and the menu bar needed when last looked at: the
    // window grows only with a need that grows, and only when it showed
    // the whole of the old one (a size the user made smaller stays).
    QSize lastNeed_;
    QActionGroup* baudGroup_ = nullptr;
    QActionGroup* portGroup_ = nullptr;
    // Choices the engine takes over once it is idle (it must not be written
    // to while a mission runs).
    std::optional<std::string> pendingPortName_;
    std::optional<std::int32_t> pendingLpcBaud_;
    std::int32_t lpcBaudChosen_ = 0;
    QTimer* engineHandOver_ = nullptr;
    bool imageLoaded_ = false;
    // The running mission takes a serial number.
    bool serialNoOrdered_ = false;
    std::string programLogPath_;
    std::string productionRecordPath_;  // empty: no record kept
    std::optional<ProductionRecord> pendingRecord_;
    std::chrono::steady_clock::time_point recordStarted_;
    std::string_view recordMission_;
    // Continuous programming: polls for the engine to go idle before the next chip.
    QTimer* autoProgramWait_ = nullptr;
    int autoProgramPolls_ = 0;
};

// The one main window.
extern TVadokispForm* VadokispForm;

}  // namespace brimvo
