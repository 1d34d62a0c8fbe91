/*
 * Builds the handheld page's widgets and popup menus and routes every click through the host's
 * Guarded, so that a thrown error is shown. A slot button records the pending operation and pops
 * up the slot menu; picking an item records the slot, and RunSlotOperation dispatches the
 * operation. Every step that reaches the handheld goes through RunInBackground. It copies the
 * language, slot and loader name into the worker's HandheldSlots and disables the controls. When
 * the worker ends, OperationEnded shows any error, re-enables the controls and runs the follow-up.
 * The SlotHost overrides forward the worker's lines to the host's result list.
 */
#include "HandheldPage.h"

#include "AppMessageBox.h"
#include "DeviceMenu.h"
#include "FormControls.h"
#include "HandheldPageHost.h"
#include "MainFormSettings.h"
#include "ProgramFile.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvo {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

HandheldPage::HandheldPage(HandheldPageHost& host, const DiskLocations& disks, QWidget* parent)
    : QWidget(parent), host_(host), worker_(disks, *this)
{
    setObjectName(QStringLiteral("HandheldPage"));
    // The order matters: ConnectControls connects to the buttons and to PopupMenuFileIndex, which
    // stay null until the two calls before it have created them.
    CreateControls();
    CreatePopupMenus();
    ConnectControls();
    // These defaults open real dialogs; because the members are public std::function values, they
    // can be replaced.
    ChooseUploadFolder = [this] { return PickUploadFolder(); };
    ChooseDownloadFile = [this] { return PickDownloadFile(); };
}

void HandheldPage::ConnectControls()
{
    // Turns a member handler into a slot lambda that runs it inside host_.Guarded, so an exception
    // is shown instead of escaping the Qt slot.
    const auto guarded = [this](void (HandheldPage::*handler)()) {
        return [this, handler] { host_.Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(btnFindLoader, &QPushButton::clicked, this, guarded(&HandheldPage::btnFindLoaderClick));
    connect(bitbtnSave4Loader0, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnSave4Loader0Click));
    connect(bitbtnOpen2Loader0, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnOpen2Loader0Click));
    connect(bitbtnClear0, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnClear0Click));
    connect(bitbtnCipherInLoader0, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnCipherInLoader0Click));
    connect(btnDownAndProgAndRun, &QPushButton::clicked, this, guarded(&HandheldPage::btnDownAndProgAndRunClick));
    connect(bitbtnSelectDevice, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnSelectDeviceClick));
    connect(PopupMenuFileIndex, &QMenu::triggered, this,
            [this](QAction* item) { host_.Guarded([this, item] { menuitemFile11Click(item); }); });
}

void HandheldPage::CreateControls()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);

    Panel3 = Named(new QFrame(this), "Panel3");
    auto* loaderGrid = new QGridLayout(Panel3);
    loaderGrid->setContentsMargins(0, 0, 0, 0);
    btnFindLoader = Button(Panel3, "btnFindLoader");
    edLoaderName = Edit(Panel3, "edLoaderName");
    bitbtnUpdateFirmware = Button(Panel3, "bitbtnUpdateFirmware");
    btnAdvance = Button(Panel3, "btnAdvance");
    loaderGrid->addWidget(btnFindLoader, 0, 0);
    loaderGrid->addWidget(edLoaderName, 0, 1);
    loaderGrid->addWidget(bitbtnUpdateFirmware, 1, 0);
    loaderGrid->addWidget(btnAdvance, 1, 1);
    page->addWidget(Panel3);

    gbFilesInLoader = Named(new QGroupBox(this), "gbFilesInLoader");
    auto* grid = new QGridLayout(gbFilesInLoader);
    bitbtnSelectDevice = Button(gbFilesInLoader, "bitbtnSelectDevice");
    edDeviceType = Edit(gbFilesInLoader, "edDeviceType");
    lbProjectInfo = Label(gbFilesInLoader, "lbProjectInfo");
    edProjectInfo = Edit(gbFilesInLoader, "edProjectInfo");
    bitbtnSave4Loader0 = Button(gbFilesInLoader, "bitbtnSave4Loader0");
    bitbtnOpen2Loader0 = Button(gbFilesInLoader, "bitbtnOpen2Loader0");
    bitbtnClear0 = Button(gbFilesInLoader, "bitbtnClear0");
    bitbtnCipherInLoader0 = Button(gbFilesInLoader, "bitbtnCipherInLoader0");
    btnDownAndProgAndRun = Button(gbFilesInLoader, "btnDownAndProgAndRun");
    btnDownAndProgAndRun->setMinimumHeight(36);
    btnTestIncSerialInfo = Button(gbFilesInLoader, "btnTestIncSerialInfo");
    edTestIncSerialInfo = Edit(gbFilesInLoader, "edTestIncSerialInfo");
    // Created and laid out nowhere, and hidden, so neither control appears on the page.
    btnTestIncSerialInfo->hide();
    edTestIncSerialInfo->hide();
    grid->addWidget(bitbtnSelectDevice, 0, 0);
    grid->addWidget(edDeviceType, 0, 1);
    grid->addWidget(lbProjectInfo, 1, 0);
    grid->addWidget(edProjectInfo, 1, 1);
    grid->addWidget(bitbtnSave4Loader0, 2, 0);
    grid->addWidget(bitbtnOpen2Loader0, 2, 1);
    grid->addWidget(bitbtnClear0, 3, 0);
    grid->addWidget(bitbtnCipherInLoader0, 3, 1);
    // The download-and-program button spans both columns of its row.
    grid->addWidget(btnDownAndProgAndRun, 4, 0, 1, 2);
    page->addWidget(gbFilesInLoader);
    // The stretch keeps both groups at the top of the page.
    page->addStretch(1);
}

void HandheldPage::CreatePopupMenus()
{
    PopupMenuFileIndex = Named(new QMenu(this), "PopupMenuFileIndex");
    // Sixteen items with empty text, named "menuitemFile" + n + "1" (n = 3 gives
    // "menuitemFile31"). They must be the menu's only actions and stay in this order, because
    // menuitemFile11Click takes the action's index as the zero-based slot.
    for (int n = 1; n <= 16; ++n)
        Named(PopupMenuFileIndex->addAction(QString()), ("menuitemFile" + std::to_string(n) + "1").c_str());

    PopupMenuSelectDevice = Named(new QMenu(this), "PopupMenuSelectDevice");
    PopupMenuSelectDevice->setToolTipsVisible(true);
    // Each device item chosen here goes, through Guarded, to PutCaptionToedClick.
    FillDeviceMenu(PopupMenuSelectDevice,
                   [this](QAction* item) { host_.Guarded([this, item] { PutCaptionToedClick(item); }); });

    PopupMenuUpdate = Named(new QMenu(this), "PopupMenuUpdate");
    PopupMenuUpdate->setToolTipsVisible(true);
    // The drive-disk item comes first, so "menuSlotN" sits at action index N.
    Named(PopupMenuUpdate->addAction(QString()), "menuEnUpdateDriverDisk");
    for (int n = 1; n <= 16; ++n)
        Named(PopupMenuUpdate->addAction(QString()), ("menuSlot" + std::to_string(n)).c_str());
}

void HandheldPage::SetPassTime(std::chrono::milliseconds pass)
{
    // Writes straight into the worker's operations; this is meant only while no operation runs.
    worker_.Slots().PassTime = pass;
}

// --- Slot operations ----------------------------------------------------------------

void HandheldPage::PopUpFileIndex(std::int32_t operation)
{
    // 0 upload, 1 download, 2 clear, 3 encipher, as the switch in RunSlotOperation reads it.
    PendingSlotOperation = operation;
    // As many items as the handheld of the last search has slots (all
    // sixteen before any search): a "mini" has one.
    const std::uint32_t slotCount = worker_.Slots().Geometry().SlotCount;
    const QList<QAction*> items = PopupMenuFileIndex->actions();
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setVisible(slotCount == 0 || static_cast<std::uint32_t>(i) < slotCount);
    const QRect button = bitbtnSave4Loader0->geometry();
    // geometry() is in the parent's coordinates, so the button's top-right corner is mapped to the
    // screen through the parent.
    PopupMenuFileIndex->popup(bitbtnSave4Loader0->parentWidget()->mapToGlobal(QPoint(button.right(), button.top())));
}

void HandheldPage::bitbtnSave4Loader0Click()
{
    PopUpFileIndex(0);
}

void HandheldPage::bitbtnOpen2Loader0Click()
{
    PopUpFileIndex(1);
}

void HandheldPage::bitbtnClear0Click()
{
    PopUpFileIndex(2);
}

void HandheldPage::bitbtnCipherInLoader0Click()
{
    PopUpFileIndex(3);
}

void HandheldPage::menuitemFile11Click(QAction* item)
{
    // indexOf gives -1 for an action that is not in this menu; that case returns without running
    // anything.
    const int index = static_cast<int>(PopupMenuFileIndex->actions().indexOf(item));
    if (index < 0)
        return;
    ChosenSlot = static_cast<std::uint32_t>(index);
    // ChosenSlot reaches the worker only when RunInBackground copies it into the operations.
    RunSlotOperation();
}

void HandheldPage::RunSlotOperation()
{
    // Checked before any folder or file dialog opens, so nothing is asked for during a run.
    if (Busy())
        return;
    switch (PendingSlotOperation) {
    case 0:
        if (const std::optional<std::string> folder = ChooseUploadFolder()) {
            // The folder is kept on the page as well; the lambda holds its own copy for the worker
            // thread.
            UploadFolder = *folder;
            RunInBackground([folder = *folder](HandheldSlots& s) { s.UploadSlot(folder); return true; });
        }
        break;
    case 1:
        if (const std::optional<std::string> file = ChooseDownloadFile()) {
            // The inputs are read from the widgets here on the window's thread, and the lambda
            // captures a copy, so the worker never touches a widget.
            const ProjectInputs inputs = TakeInputs(*file);
            RunInBackground([inputs](HandheldSlots& s) { s.PickedFileDownload(inputs.ProgramPath, inputs); return true; });
        }
        break;
    case 2:
        RunInBackground([](HandheldSlots& s) { s.ClearSlot(); return true; });
        break;
    case 3:
        RunInBackground([](HandheldSlots& s) { s.EncipherSlot(); return true; });
        break;
    // Any other pending value does nothing.
    default:
        break;
    }
}

void HandheldPage::btnFindLoaderClick()
{
    RunInBackground([](HandheldSlots& s) { s.FindLoader(); return true; });
}

void HandheldPage::ListSlotsBelowLines()
{
    RunInBackground([](HandheldSlots& s) { s.ListSlotsBelowLines(); return true; });
}

void HandheldPage::bitbtnSelectDeviceClick()
{
    PopupMenuSelectDevice->popup(bitbtnSelectDevice->mapToGlobal(bitbtnSelectDevice->rect().topRight()));
}

void HandheldPage::PutCaptionToedClick(QAction* item)
{
    // The action's object name, not its caption, becomes the device type.
    edDeviceType->setText(item->objectName());
}

void HandheldPage::ApplySettings(const MainFormSettings& s)
{
    edDeviceType->setText(Q(s.edDeviceType));
    edProjectInfo->setText(Q(s.edProjectInfo));
}

void HandheldPage::CollectSettings(MainFormSettings& s) const
{
    s.edDeviceType = edDeviceType->text().toStdString();
    s.edProjectInfo = edProjectInfo->text().toStdString();
}

void HandheldPage::btnDownAndProgAndRunClick()
{
    // Checked before the search starts, so a click during a run starts nothing.
    if (Busy())
        return;
    // The search first: a "mini" handheld takes no download, so it needs no
    // program file.
    RunInBackground([](HandheldSlots& s) { return s.SearchForProgramming(); },
                    [this](bool found) {
                        if (found)
                            ProgramFoundHandheld();
                    });
}

void HandheldPage::ProgramFoundHandheld()
{
    ProjectInputs inputs;
    // Reading the operations is allowed here because this runs as a follow-up, after the worker's
    // thread has been joined. For a "mini" handheld the inputs stay default-constructed.
    if (!worker_.Slots().MiniFound()) {
        const std::string program = host_.ProgramFileForHandheld();
        // No program file chosen (the choice was cancelled or the file did
        // not load): the chip is not programmed from what the slot holds.
        if (program.empty())
            return;
        inputs = TakeInputs(program);
    }
    RunInBackground([inputs](HandheldSlots& s) { return s.ProgramFoundHandheld(inputs.ProgramPath, inputs); },
                    [this](bool programmed) {
                        // The next chip gets the next number.
                        if (programmed)
                            host_.btnTestIncSerialInfoClick();
                    });
}

ProjectInputs HandheldPage::TakeInputs(const std::string& programPath)
{
    // The host fills the remaining fields; the page then overrides the program path, the device
    // type and the project info.
    ProjectInputs in = host_.HandheldProjectInputs();
    in.ProgramPath = programPath;
    in.DeviceType = edDeviceType->text().toStdString();
    in.ProjectInfo = edProjectInfo->text().toStdString();
    return in;
}

std::optional<std::string> HandheldPage::PickUploadFolder()
{
    // An empty result means the choice was cancelled.
    const QString folder = QFileDialog::getExistingDirectory(
        this, Q(host_.Language() == 0 ? "选择保存文件夹" : "select folder to save file..."));
    if (folder.isEmpty())
        return std::nullopt;
    return folder.toStdString();
}

std::optional<std::string> HandheldPage::PickDownloadFile()
{
    const bool chinese = host_.Language() == 0;
    // The window's shared open dialog is reconfigured on every use; ".txt" is the filter for
    // msp430txt files.
    QFileDialog* od1 = &host_.OpenDialog();
    od1->setWindowTitle(Q(chinese ? "选择要下载到手持机的文件" : "Select Program File To DownLoad to Pocklar"));
    od1->setNameFilter(Q(FileFilterText(chinese ? "文件格式hex、a79、sim、msp430txt、s19、bin、ppf、pcf"
                                                : "File format:hex,a79,sim,msp430txt,s19,bin,ppf,pcf",
                                        {".hex", ".a79", ".sim", ".txt", ".s19", ".bin", ".ppf", ".pcf"})));
    od1->setDefaultSuffix(QString());
    if (od1->exec() != QDialog::Accepted || od1->selectedFiles().isEmpty())
        return std::nullopt;
    return od1->selectedFiles().constFirst().toStdString();
}

// --- The worker ---------------------------------------------------------------------------

void HandheldPage::RunInBackground(std::function<bool(HandheldSlots&)> operation, std::function<void(bool)> after)
{
    // A call made while busy is dropped, its follow-up included.
    if (Busy())
        return;
    HandheldSlots& operations = worker_.Slots();
    // Set before the thread starts, because the operations must not be touched while an operation
    // runs.
    operations.Language = host_.Language();
    operations.ChosenSlot = ChosenSlot;
    operations.LoaderName = edLoaderName->text().toStdString();
    // The controls are disabled before Run, so nothing can start a second operation in between.
    SetOperationControlsEnabled(false);
    worker_.Run(std::move(operation), [this, after = std::move(after)](bool result, const std::string& error) {
        OperationEnded(result, error, after);
    });
}

void HandheldPage::OperationEnded(bool result, const std::string& error, const std::function<void(bool)>& after)
{
    // A non-empty error is the text of the exception that stopped the operation; the result is
    // then false.
    if (!error.empty())
        host_.ShowError(error);
    // The worker's thread has already been joined, so Busy() is false. The follow-up below can
    // therefore start the next run, as both search-then-act chains do.
    SetOperationControlsEnabled(true);
    if (after)
        host_.Guarded([&] { after(result); });
}

void HandheldPage::SetOperationControlsEnabled(bool enabled)
{
    // btnAdvance, bitbtnSelectDevice, edDeviceType and edProjectInfo stay enabled during a run.
    for (QWidget* control : std::initializer_list<QWidget*>{
             btnFindLoader, edLoaderName, bitbtnUpdateFirmware, bitbtnSave4Loader0, bitbtnOpen2Loader0, bitbtnClear0,
             bitbtnCipherInLoader0, btnDownAndProgAndRun})
        control->setEnabled(enabled);
    // Emits true while an operation runs and false once it has ended.
    emit OperationRunning(!enabled);
}

// --- The worker's lines --------------------------------------------------------------------

void HandheldPage::AddLine(const std::string& line)
{
    host_.AddResultLine(line);
}

void HandheldPage::RewriteLastLine(const std::string& line)
{
    // A rewrite is a delete followed by an add, so the new text lands at the end of the list.
    host_.DeleteLastResultLine();
    host_.AddResultLine(line);
}

void HandheldPage::ClearLines()
{
    host_.ClearResultLines();
}

void HandheldPage::ShowFromTop()
{
    host_.ShowResultsFromTop();
}

void HandheldPage::ShowLoaderName(const std::string& text)
{
    edLoaderName->setText(Q(text));
}

void HandheldPage::ShowMessageBox(const std::string& text, const std::string& caption)
{
    // The message box's answer is not used.
    AppMessageBox(text.c_str(), caption.c_str(), MB_OK);
}

}  // namespace brimvo
