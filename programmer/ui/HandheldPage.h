#pragma once

// The handheld page: list the slots of the handheld programmer, build and
// download a project into a slot, upload a slot, clear it, have the handheld
// encipher it, program a chip through the handheld, pick the chip type from
// the device list, and (through HandheldCommands) update the handheld's
// firmware and set its passwords. Every operation that reaches the handheld
// runs on a worker of the page's own (HandheldSlots, no window) while the
// page's controls and the password items are disabled; its lines reach the
// main window's result list on the window's thread.

#include "HandheldSlots.h"

#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
class HandheldCommands;
class TVadokispForm;

class HandheldPage : public QWidget {
    Q_OBJECT
public:
    // Searches the disks the options name; the form's dialogs are reached
    // when a build starts.
    HandheldPage(TVadokispForm& form, const DiskLocations& disks, QWidget* parent = nullptr);
    // Stops the waits and joins the worker; a worker held by a handheld that
    // does not answer is left to end on its own, writing nothing more.
    ~HandheldPage() override;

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

    // Firmware update and passwords.
    HandheldCommands& Commands() { return *commands_; }

    // An operation is running on the worker.
    bool Busy() const { return busy_; }
    // Runs operation on the worker, unless one runs already; after runs on
    // the window's thread with its result once the worker has ended.
    void RunInBackground(std::function<bool(HandheldSlots&)> operation, std::function<void(bool)> after = {});
    // The window is closing: the waits end at their next pass.
    void Stop();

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
    // An operation has ended and the controls are enabled again.
    void OperationFinished();

private:
    void CreateControls();
    void CreatePopupMenus();
    void ConnectControls();
    void PopUpFileIndex(std::int32_t operation);
    // Online programming after its search found a handheld.
    void ProgramFoundHandheld();
    // The window's thread, once the worker has ended.
    void OperationEnded(bool result, const std::function<void(bool)>& after);
    void SetOperationControlsEnabled(bool enabled);
    ProjectInputs TakeInputs(const std::string& programPath);
    std::optional<std::string> PickUploadFolder();
    std::optional<std::string> PickDownloadFile();

    // What the worker works with, shared by the page and the worker.
    class Worker;

    TVadokispForm& form_;
    std::shared_ptr<Worker> work_;
    std::unique_ptr<HandheldCommands> commands_;
    std::atomic<bool> busy_{false};
    std::thread worker_;
};

}  // namespace brimvo
