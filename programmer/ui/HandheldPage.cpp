#include "HandheldPage.h"

#include "AppMessageBox.h"
#include "ClosableDisks.h"
#include "DeviceMenu.h"
#include "FormControls.h"
#include "HandheldCommands.h"
#include "LinuxDisks.h"
#include "LpcIspPage.h"
#include "MainFormSettings.h"
#include "PrivateProfile.h"
#include "ProgramFile.h"
#include "Stm32IspPage.h"
#include "TVadokispForm.h"
#include "TfmAvrFuse.h"
#include "TfmP89LPC9xxFuse.h"
#include "TfmProgCount.h"
#include "TfmSTM8L10xOB.h"
#include "TfmSTM8L15xOB.h"
#include "TfmSTM8SOptionBytes.h"
#include "TfmSerialNo.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <condition_variable>
#include <mutex>

namespace brimvo {

namespace {

constexpr const char* LoaderSettingSection = "LoaderSetting";
// How long closing waits for a running operation to end.
constexpr std::chrono::seconds WorkerEndBound{2};

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// The disks and the operations of the worker, and the way its lines take to
// the page. A worker that closing cannot join keeps this alive; its disks are
// closed and the page is out of its reach from then on.
class HandheldPage::Worker : public SlotHost {
public:
    Worker(const DiskLocations& locations, HandheldPage& page)
        : Disks(std::make_unique<LinuxDiskSystem>(locations)), Slots(Disks, *this), page_(&page)
    {
    }

    ClosableDisks Disks;
    HandheldSlots Slots;

    // Runs call with the page on the window's thread, later, unless the page
    // has gone by then.
    void Post(std::function<void(HandheldPage&)> call)
    {
        std::lock_guard lock(mutex_);
        if (page_ != nullptr)
            QMetaObject::invokeMethod(
                page_, [page = page_, call = std::move(call)] { call(*page); }, Qt::QueuedConnection);
    }
    // The window's thread, as the page goes.
    void LeavePage()
    {
        std::lock_guard lock(mutex_);
        page_ = nullptr;
    }

    // The worker's start and end, and a bounded wait for its end.
    void Started()
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    void Ended()
    {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        ended_.notify_all();
    }
    bool WaitForEnd(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, bound, [this] { return !running_; });
    }

    // SlotHost: the page's result list and loader name.
    void AddLine(const std::string& line) override
    {
        Post([line](HandheldPage& page) { page.form_.AddResultLine(line); });
    }
    void RewriteLastLine(const std::string& line) override
    {
        Post([line](HandheldPage& page) {
            page.form_.DeleteLastResultLine();
            page.form_.AddResultLine(line);
        });
    }
    void ClearLines() override
    {
        Post([](HandheldPage& page) { page.form_.ClearResultLines(); });
    }
    void ShowFromTop() override
    {
        Post([](HandheldPage& page) {
            QTextCursor cursor = page.form_.memoResult->textCursor();
            cursor.movePosition(QTextCursor::Start);
            page.form_.memoResult->setTextCursor(cursor);
            page.form_.memoResult->insertPlainText(QStringLiteral("\n"));
        });
    }
    void ShowLoaderName(const std::string& text) override
    {
        Post([text](HandheldPage& page) { page.edLoaderName->setText(Q(text)); });
    }
    void ShowMessageBox(const std::string& text, const std::string& caption) override
    {
        Post([text, caption](HandheldPage&) { AppMessageBox(text.c_str(), caption.c_str(), MB_OK); });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
    HandheldPage* page_;
};

HandheldPage::HandheldPage(TVadokispForm& form, const DiskLocations& disks, QWidget* parent)
    : QWidget(parent), form_(form), work_(std::make_shared<Worker>(disks, *this)),
      commands_(std::make_unique<HandheldCommands>(form, *this))
{
    setObjectName(QStringLiteral("HandheldPage"));
    CreateControls();
    CreatePopupMenus();
    ConnectControls();
    ChooseUploadFolder = [this] { return PickUploadFolder(); };
    ChooseDownloadFile = [this] { return PickDownloadFile(); };
}

void HandheldPage::ConnectControls()
{
    const auto guarded = [this](void (HandheldPage::*handler)()) {
        return [this, handler] { form_.Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(btnFindLoader, &QPushButton::clicked, this, guarded(&HandheldPage::btnFindLoaderClick));
    connect(bitbtnSave4Loader0, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnSave4Loader0Click));
    connect(bitbtnOpen2Loader0, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnOpen2Loader0Click));
    connect(bitbtnClear0, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnClear0Click));
    connect(bitbtnCipherInLoader0, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnCipherInLoader0Click));
    connect(btnDownAndProgAndRun, &QPushButton::clicked, this, guarded(&HandheldPage::btnDownAndProgAndRunClick));
    connect(bitbtnSelectDevice, &QPushButton::clicked, this, guarded(&HandheldPage::bitbtnSelectDeviceClick));
    connect(PopupMenuFileIndex, &QMenu::triggered, this,
            [this](QAction* item) { form_.Guarded([this, item] { menuitemFile11Click(item); }); });

    const auto command = [this](std::function<void()> handler) {
        return [this, handler] { form_.Guarded(handler); };
    };
    connect(bitbtnUpdateFirmware, &QPushButton::clicked, this, command([this] { commands_->bitbtnUpdateFirmwareClick(); }));
    const auto item = [this](const std::string& name) {
        return PopupMenuUpdate->findChild<QAction*>(QString::fromStdString(name));
    };
    connect(item("menuEnUpdateDriverDisk"), &QAction::triggered, this,
            command([this] { commands_->menuEnUpdateDriverDiskClick(); }));
    for (std::uint32_t n = 1; n <= 16; ++n)
        connect(item("menuSlot" + std::to_string(n)), &QAction::triggered, this,
                command([this, n] { commands_->menuSlotClick(n - 1); }));
}

HandheldPage::~HandheldPage()
{
    Stop();
    if (worker_.joinable()) {
        if (work_->WaitForEnd(WorkerEndBound)) {
            worker_.join();
        } else {
            // Held in a read or a write by a handheld that does not answer:
            // should it answer later, the worker writes nothing more and
            // ends on its own.
            work_->Disks.Close();
            worker_.detach();
        }
    }
    work_->LeavePage();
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
    grid->addWidget(btnDownAndProgAndRun, 4, 0, 1, 2);
    page->addWidget(gbFilesInLoader);
    page->addStretch(1);
}

void HandheldPage::CreatePopupMenus()
{
    PopupMenuFileIndex = Named(new QMenu(this), "PopupMenuFileIndex");
    for (int n = 1; n <= 16; ++n)
        Named(PopupMenuFileIndex->addAction(QString()), ("menuitemFile" + std::to_string(n) + "1").c_str());

    PopupMenuSelectDevice = Named(new QMenu(this), "PopupMenuSelectDevice");
    PopupMenuSelectDevice->setToolTipsVisible(true);
    FillDeviceMenu(PopupMenuSelectDevice,
                   [this](QAction* item) { form_.Guarded([this, item] { PutCaptionToedClick(item); }); });

    PopupMenuUpdate = Named(new QMenu(this), "PopupMenuUpdate");
    PopupMenuUpdate->setToolTipsVisible(true);
    Named(PopupMenuUpdate->addAction(QString()), "menuEnUpdateDriverDisk");
    for (int n = 1; n <= 16; ++n)
        Named(PopupMenuUpdate->addAction(QString()), ("menuSlot" + std::to_string(n)).c_str());
}

void HandheldPage::SetPassTime(std::chrono::milliseconds pass)
{
    work_->Slots.PassTime = pass;
}

void HandheldPage::Stop()
{
    work_->Slots.RequestStop();
}

// --- Slot operations ----------------------------------------------------------------

void HandheldPage::PopUpFileIndex(std::int32_t operation)
{
    PendingSlotOperation = operation;
    // As many items as the handheld of the last search has slots (all
    // sixteen before any search): a "mini" has one.
    const std::uint32_t slotCount = work_->Slots.Geometry().SlotCount;
    const QList<QAction*> items = PopupMenuFileIndex->actions();
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setVisible(slotCount == 0 || static_cast<std::uint32_t>(i) < slotCount);
    const QRect button = bitbtnSave4Loader0->geometry();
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
    const int index = static_cast<int>(PopupMenuFileIndex->actions().indexOf(item));
    if (index < 0)
        return;
    ChosenSlot = static_cast<std::uint32_t>(index);
    RunSlotOperation();
}

void HandheldPage::RunSlotOperation()
{
    if (busy_)
        return;
    switch (PendingSlotOperation) {
    case 0:
        if (const std::optional<std::string> folder = ChooseUploadFolder()) {
            UploadFolder = *folder;
            RunInBackground([folder = *folder](HandheldSlots& s) { s.UploadSlot(folder); return true; });
        }
        break;
    case 1:
        if (const std::optional<std::string> file = ChooseDownloadFile()) {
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
    if (busy_)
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
    if (!work_->Slots.MiniFound()) {
        if (form_.edFileName->text().isEmpty())
            form_.bitbtnOpenFileClick();
        // No program file chosen (the choice was cancelled or the file did
        // not load): the chip is not programmed from what the slot holds.
        if (form_.edFileName->text().isEmpty())
            return;
        inputs = TakeInputs(form_.edFileName->text().toStdString());
    }
    RunInBackground([inputs](HandheldSlots& s) { return s.ProgramFoundHandheld(inputs.ProgramPath, inputs); },
                    [this](bool programmed) {
                        // The next chip gets the next number.
                        if (programmed)
                            form_.btnTestIncSerialInfoClick();
                    });
}

ProjectInputs HandheldPage::TakeInputs(const std::string& programPath)
{
    ProjectInputs in;
    in.ProgramPath = programPath;
    in.DeviceType = edDeviceType->text().toStdString();
    in.ProjectInfo = edProjectInfo->text().toStdString();
    in.Stm32OptionBytes = form_.tsSTMISP->OptionBlockOfEdits();
    in.Stm8S = form_.fmSTM8SOptionBytes->Texts();
    in.Stm8L15 = form_.fmSTM8L15xOB->Texts();
    in.Stm8L10 = form_.fmSTM8L10xOB->Texts();
    in.Avr = form_.fmAvrFuse->Settings();
    in.P89 = form_.fmP89LPC9xxFuse->Texts();
    in.LpcCrystalKHz = form_.tsNXPISP->CrystalValueOfEdit();
    // An unreadable address or step would stamp every chip alike.
    if (const SerialNoSettings serial = form_.fmSerialNo->Settings(); serial.cbUseID != 0)
        in.UnusableSerialNoEdit = UnreadableSerialNoEdit(serial);
    form_.ReadSerialNoSetting();
    in.SerialNo = form_.SerialNoRecord;
    in.CountText = form_.fmProgCount->medProgCount->text().toStdString();
    in.CountPasswordText = form_.fmProgCount->medProgCountPwd->text().toStdString();
    in.IspCodeProtectPwd = form_.IspCodeProtectPwd;
    // Read, never written: handhelds made with other keys only accept those.
    const PrivateProfile settings(form_.SettingsPath());
    in.CountKeyText = settings.ReadString(LoaderSettingSection, "CountKeyText", DefaultCountKeyText);
    in.CipherKeyText = settings.ReadString(LoaderSettingSection, "CipherKeyText", DefaultCipherKeyText);
    in.Language = form_.LanguageIndex;
    return in;
}

std::optional<std::string> HandheldPage::PickUploadFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, Q(form_.LanguageIndex == 0 ? "选择保存文件夹" : "select folder to save file..."));
    if (folder.isEmpty())
        return std::nullopt;
    return folder.toStdString();
}

std::optional<std::string> HandheldPage::PickDownloadFile()
{
    const bool chinese = form_.LanguageIndex == 0;
    QFileDialog* od1 = form_.od1;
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
    if (busy_ || worker_.joinable())
        return;
    HandheldSlots& operations = work_->Slots;
    operations.Language = form_.LanguageIndex;
    operations.ChosenSlot = ChosenSlot;
    operations.LoaderName = edLoaderName->text().toStdString();
    busy_ = true;
    SetOperationControlsEnabled(false);
    work_->Started();
    worker_ = std::thread([work = work_, operation = std::move(operation), after = std::move(after)] {
        bool result = false;
        try {
            result = operation(work->Slots);
        } catch (const std::exception& error) {
            work->Post([text = std::string(error.what())](HandheldPage& page) { page.form_.ShowError(text); });
        }
        work->Post([result, after](HandheldPage& page) { page.OperationEnded(result, after); });
        work->Ended();
    });
}

void HandheldPage::OperationEnded(bool result, const std::function<void(bool)>& after)
{
    worker_.join();
    busy_ = false;
    SetOperationControlsEnabled(true);
    if (after)
        form_.Guarded([&] { after(result); });
    // after may have started the operation's next step.
    if (!busy_)
        emit OperationFinished();
}

void HandheldPage::SetOperationControlsEnabled(bool enabled)
{
    for (QWidget* control : std::initializer_list<QWidget*>{
             btnFindLoader, edLoaderName, bitbtnUpdateFirmware, bitbtnSave4Loader0, bitbtnOpen2Loader0, bitbtnClear0,
             bitbtnCipherInLoader0, btnDownAndProgAndRun})
        control->setEnabled(enabled);
    // The password items reach the handheld too.
    for (const char* name : {"menuSetDecodePwd", "menuSetAccessPwd", "menuSetAuthorInfo"})
        if (QAction* item = form_.PopupMenuAdvance->findChild<QAction*>(QString::fromLatin1(name)))
            item->setEnabled(enabled);
}

}  // namespace brimvo
