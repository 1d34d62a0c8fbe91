#pragma once

// The handheld page: list the slots of the handheld programmer, build and
// download a project into a slot, upload a slot, clear it, have the handheld
// encipher it, program a chip through the handheld and pick the chip type
// from the device list. Every operation that reaches the handheld (the
// window's firmware update and passwords too) runs on the page's
// HandheldWorker while the page's controls are disabled; its lines reach
// the window's result list on the window's thread.

#include "HandheldSlots.h"
#include "HandheldWorker.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace brimvo {

struct DiskLocations;
struct MainFormSettings;
class HandheldPageHost;

class HandheldPage : public QWidget, private SlotHost {
    Q_OBJECT
public:
    // Searches the disks named; the host's dialogs are reached when a build
    // starts.
    HandheldPage(HandheldPageHost& host, const DiskLocations& disks, QWidget* parent = nullptr);

    // The four slot buttons: the operation for the next "File" item.
    void bitbtnSave4Loader0Click();
    void bitbtnOpen2Loader0Click();
    void bitbtnClear0Click();
    void bitbtnCipherInLoader0Click();
    void menuitemFile11Click(QAction* item);
    void RunSlotOperation();
    void btnFindLoaderClick();
    // The slot list that ends an operation of the window's (the firmware
    // update), below that operation's lines.
    void ListSlotsBelowLines();
    void btnDownAndProgAndRunClick();
    void bitbtnSelectDeviceClick();
    // A leaf of the device list: its name into edDeviceType.
    void PutCaptionToedClick(QAction* item);

    void ApplySettings(const MainFormSettings& settings);
    void CollectSettings(MainFormSettings& settings) const;

    // An operation is running on the worker.
    bool Busy() const { return worker_.Running(); }
    // Runs operation on the worker, unless one runs already; after runs on
    // the window's thread with its result once the worker has ended.
    void RunInBackground(std::function<bool(HandheldSlots&)> operation, std::function<void(bool)> after = {});

    // Stand-ins for tests: a shorter pass, the folder and file choices
    // (nothing: cancelled).
    void SetPassTime(std::chrono::milliseconds pass);
    std::function<std::optional<std::string>()> ChooseUploadFolder;
    std::function<std::optional<std::string>()> ChooseDownloadFile;

    std::uint32_t ChosenSlot = 0;
    std::int32_t PendingSlotOperation = 0;
    std::string UploadFolder;

    QFrame* Panel3 = nullptr;
    QPushButton* btnFindLoader = nullptr;
    QLineEdit* edLoaderName = nullptr;
    QPushButton* bitbtnUpdateFirmware = nullptr;
    QPushButton* btnAdvance = nullptr;
    QGroupBox* gbFilesInLoader = nullptr;
    QPushButton* bitbtnSelectDevice = nullptr;
    QLineEdit* edDeviceType = nullptr;
    QLabel* lbProjectInfo = nullptr;
    QLineEdit* edProjectInfo = nullptr;
    QPushButton* bitbtnSave4Loader0 = nullptr;
    QPushButton* bitbtnOpen2Loader0 = nullptr;
    QPushButton* bitbtnClear0 = nullptr;
    QPushButton* bitbtnCipherInLoader0 = nullptr;
    QPushButton* btnDownAndProgAndRun = nullptr;
    QPushButton* btnTestIncSerialInfo = nullptr;
    QLineEdit* edTestIncSerialInfo = nullptr;
    QMenu* PopupMenuFileIndex = nullptr;
    QMenu* PopupMenuSelectDevice = nullptr;
    QMenu* PopupMenuUpdate = nullptr;

signals:
    // The page's controls are disabled for an operation (running) or
    // enabled again: whatever else reaches the handheld follows them.
    void OperationRunning(bool running);

private:
    void CreateControls();
    void CreatePopupMenus();
    void ConnectControls();
    void PopUpFileIndex(std::int32_t operation);
    // Online programming after its search found a handheld.
    void ProgramFoundHandheld();
    // The window's thread, once the worker has ended.
    void OperationEnded(bool result, const std::string& error, const std::function<void(bool)>& after);
    void SetOperationControlsEnabled(bool enabled);
    ProjectInputs TakeInputs(const std::string& programPath);
    std::optional<std::string> PickUploadFolder();
    std::optional<std::string> PickDownloadFile();

    // SlotHost: the worker's lines, on the window's thread.
    void AddLine(const std::string& line) override;
    void RewriteLastLine(const std::string& line) override;
    void ClearLines() override;
    void ShowFromTop() override;
    void ShowLoaderName(const std::string& text) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;

    HandheldPageHost& host_;
    HandheldWorker worker_;
};

}  // namespace brimvo
