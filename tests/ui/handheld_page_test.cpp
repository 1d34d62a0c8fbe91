// The handheld page in the main window, on Qt's offscreen platform, against
// the simulated handheld served through FUSE: its operations run off the
// window's thread with the page's controls disabled (the window going on
// while the handheld does not answer), their lines reach the result list,
// and a chip programmed through the handheld steps the serial number.

#include "AppMessageBox.h"
#include "FuseServer.h"
#include "Handheld.h"
#include "HandheldPage.h"
#include "TVadokispForm.h"
#include "TfmGetPassword.h"
#include "TfmSerialNo.h"
#include "SerialNumbers.h"
#include "UpdateFiles.h"
#include "UpdateSlots.h"
#include "rscom.h"

#include "TestFiles.h"
#include "WaitFor.h"
#include "file_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QScrollBar>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace brimvo;
namespace fs = std::filesystem;

std::vector<std::string> boxTexts;

// Rejects the program-file dialog whenever it opens; counts how often.
struct FileDialogWatch {
    explicit FileDialogWatch(QFileDialog* dialog)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, dialog] {
            if (dialog->isVisible()) {
                ++opened;
                dialog->reject();
            }
        });
        timer.start(5);
    }
    QTimer timer;
    int opened = 0;
};

// Counts the ticks of a timer on the window's thread: they come only while
// that thread is free.
struct Heartbeat {
    Heartbeat()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(10);
    }
    QTimer timer;
    int ticks = 0;
};

// Lets a hung handheld answer after a while should the test's own thread be
// held by it (a window that waits on the handheld): the test then fails
// where it would otherwise hang.
class LastResortAnswer {
public:
    explicit LastResortAnswer(handheldsim::Handheld& handheld)
        : thread_([this, &handheld] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; }))
                  handheld.Answer();
          })
    {
    }
    ~LastResortAnswer()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

class HandheldPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "brimvo_handheld_page_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
        if (rscom1 == nullptr)
            rscom1 = new rscom();
        SetAppMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned) {
            boxTexts.push_back(caption + ": " + text);
            return IDOK;
        });
    }

    void Start(handheldsim::HandheldSettings settings = {})
    {
        if (!handheldsim::FuseAvailable())
            GTEST_SKIP() << "/dev/fuse is missing: the FUSE-served handheld cannot be mounted here";
        boxTexts.clear();
        fs::create_directories(folder_.Path() / "sys/class/tty");
        fs::create_directories(folder_.Path() / "dev");
        settings.AwayTime = std::chrono::milliseconds(150);
        handheld_.emplace(settings);
        server_.emplace(folder_.Path() / "dev", handheldsim::FuseServer::Files{{"sdh", &*handheld_}});
        handheldsim::WriteSysBlockEntry(folder_.Path() / "sys/block", "sdh", true, handheld_->DiskSize());

        MainFormOptions options;
        options.SettingsPath = folder_.File("brimvoConfig.ini");
        options.SystemLanguage = 1;
        options.PortSources.SysfsRoot = (folder_.Path() / "sys").string();
        options.PortSources.UseUdev = false;
        options.HandheldDisks = {(folder_.Path() / "sys/block").string(), (folder_.Path() / "dev").string(), true};
        form_ = std::make_unique<TVadokispForm>(options);
        page_ = form_->handheldPage;
        page_->SetPassTime(std::chrono::milliseconds(10));
    }

    void TearDown() override
    {
        if (handheld_)
            handheld_->Answer();
    }

    // Waits (bounded) for the running operation to end.
    bool Finished()
    {
        return testsupport::WaitFor(
            [this] {
                QApplication::processEvents();
                return !page_->Busy();
            },
            std::chrono::seconds(60));
    }

    std::string Memo() const { return form_->memoResult->toPlainText().toStdString(); }
    std::string Text(const char* chinese, const char* english) const
    {
        return form_->LanguageIndex == 0 ? chinese : english;
    }

    std::vector<QAction*> PasswordItems() const
    {
        std::vector<QAction*> items;
        for (const char* name : {"menuSetDecodePwd", "menuSetAccessPwd", "menuSetAuthorInfo"})
            items.push_back(form_->PopupMenuAdvance->findChild<QAction*>(QString::fromLatin1(name)));
        return items;
    }

    // Update files sit apart from the handheld's mount: a file dialog that
    // looks there never meets the handheld.
    std::string WriteUpdateFile()
    {
        fs::create_directories(folder_.Path() / "updates");
        const std::string path = (folder_.Path() / "updates" / "loader.vkp").string();
        handheldtest::WriteVkp(path, handheldtest::MakeVkp(5000, 3));
        return path;
    }

    // Answers od1 with file once it opens, and first lets the handheld
    // hang from the hangAt-th write after that.
    void AnswerUpdateFileThenHang(const std::string& file, int hangAt)
    {
        dialogAnswer_.emplace(form_->od1, file, [this, hangAt] { handheld_->HangAtWrite(hangAt); });
    }

    void TypePassword(const char* password)
    {
        QTimer::singleShot(0, qApp, [this, password] {
            form_->fmGetPassword->meInputPwd->setText(QString::fromLatin1(password));
            form_->fmGetPassword->meRepeatPwd->setText(QString::fromLatin1(password));
            form_->fmGetPassword->btnOk->click();
        });
    }

    QAction* UpdateItem(const char* name) const
    {
        return page_->PopupMenuUpdate->findChild<QAction*>(QString::fromLatin1(name));
    }

    bool Hanging()
    {
        return testsupport::WaitFor([this] {
            QApplication::processEvents();
            return handheld_->Hanging();
        });
    }

    std::string WriteProgram()
    {
        const std::string path = folder_.File("firmware.bin");
        testsupport::WriteFile(path, testsupport::RandomBytes(1000, 21));
        return path;
    }

    testsupport::TempFolder folder_;
    std::optional<handheldsim::Handheld> handheld_;
    std::optional<handheldsim::FuseServer> server_;
    std::unique_ptr<TVadokispForm> form_;
    HandheldPage* page_ = nullptr;
    std::optional<test::FileDialogAnswer> dialogAnswer_;
};

// The firmware update, the drive-disk switch and a password write, each
// with a handheld that stops answering in the middle: the window's thread
// goes on with the page's controls and the password items disabled and no
// line of success; once the handheld answers, the operation ends with its
// lines.
TEST_F(HandheldPageTest, AHandheldThatStopsAnsweringLeavesTheWindowWorking)
{
    Start();
    const std::string updateFile = WriteUpdateFile();
    struct Case {
        const char* name;
        std::function<void()> start;
        std::string success;
    };
    const Case cases[] = {
        {"firmware update",
         [&] {
             AnswerUpdateFileThenHang(updateFile, 10);
             UpdateItem("menuSlot3")->trigger();
         },
         "File:" + updateFile + "Download To Slot3Ok!!!"},
        {"drive disk",
         [&] {
             handheld_->HangAtWrite(2);
             UpdateItem("menuEnUpdateDriverDisk")->trigger();
         },
         "Ok,The write protect of RV417DRV disk is disable now...."},
        {"password",
         [&] {
             handheld_->HangAtWrite(1);
             TypePassword("7seven");
             PasswordItems()[2]->trigger();
         },
         "ISP Code Protect Pwd Download to RV417 Ok!!!"},
    };
    Heartbeat heartbeat;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form_->ClearResultLines();
        {
            LastResortAnswer lastResort(*handheld_);
            c.start();
            ASSERT_TRUE(Hanging()) << Memo();
            EXPECT_TRUE(page_->Busy());
            EXPECT_FALSE(page_->bitbtnUpdateFirmware->isEnabled());
            EXPECT_FALSE(page_->btnFindLoader->isEnabled());
            for (QAction* item : PasswordItems())
                EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
            const int ticks = heartbeat.ticks;
            EXPECT_TRUE(testsupport::WaitFor([&] {
                QApplication::processEvents();
                return heartbeat.ticks >= ticks + 20;
            }));
            EXPECT_TRUE(handheld_->Hanging());
            EXPECT_EQ(std::string::npos, Memo().find(c.success)) << Memo();
            handheld_->Answer();
        }
        ASSERT_TRUE(Finished());
        dialogAnswer_.reset();
        EXPECT_NE(std::string::npos, Memo().find(c.success)) << Memo();
        EXPECT_TRUE(page_->bitbtnUpdateFirmware->isEnabled());
        for (QAction* item : PasswordItems())
            EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    }
    std::string why;
    const auto found = handheldsim::FirmwareInUpdateSlot(*handheld_, 2, why);
    ASSERT_TRUE(found) << why;
    EXPECT_TRUE(handheld_->DriveMarker());
    EXPECT_EQ("7seven", handheld_->Password("VERI"));
    EXPECT_EQ("7seven", form_->IspCodeProtectPwd);
}

// A handheld that never answers again: no line of success, and closing the
// window ends without it; should it answer later, nothing more is written.
TEST_F(HandheldPageTest, ClosingWhileTheHandheldNeverAnswersWritesNothingMore)
{
    Start();
    const std::string updateFile = WriteUpdateFile();
    AnswerUpdateFileThenHang(updateFile, 10);
    {
        LastResortAnswer lastResort(*handheld_);
        UpdateItem("menuSlot1")->trigger();
        ASSERT_TRUE(Hanging()) << Memo();
    }
    EXPECT_EQ(std::string::npos, Memo().find("Ok!!!")) << Memo();
    const int writes = handheld_->RawWrites();

    dialogAnswer_.reset();
    form_.reset();
    EXPECT_TRUE(handheld_->Hanging()) << "closing waited for the handheld";
    handheld_->Answer();
    ASSERT_TRUE(testsupport::WaitFor([this] { return server_->OpenFiles() == 0; }));
    EXPECT_EQ(writes, handheld_->RawWrites());
    std::string why;
    EXPECT_FALSE(handheldsim::FirmwareInUpdateSlot(*handheld_, 0, why));
}

TEST_F(HandheldPageTest, OnlineProgrammingRunsOffTheWindowThreadAndStepsTheSerialNumber)
{
    Start();
    form_->edFileName->setText(QString::fromStdString(WriteProgram()));
    page_->edDeviceType->setText(QStringLiteral("STM32F103C8"));
    page_->ChosenSlot = 3;
    form_->fmSerialNo->cbUseID->setChecked(true);
    form_->fmSerialNo->medLength->setText(QStringLiteral("4"));
    form_->fmSerialNo->medInit->setText(QStringLiteral("0x00000004"));

    page_->btnDownAndProgAndRun->click();
    EXPECT_TRUE(page_->Busy());
    for (QWidget* control : std::initializer_list<QWidget*>{page_->btnDownAndProgAndRun, page_->btnFindLoader,
                                                            page_->bitbtnSave4Loader0, page_->edLoaderName})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    for (QAction* item : PasswordItems())
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    // A second press while it runs does nothing.
    page_->btnDownAndProgAndRun->click();
    ASSERT_TRUE(Finished());
    for (QAction* item : PasswordItems())
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();

    EXPECT_NE(std::string::npos, Memo().find(Text("在线编程操作已完成", "ISP download Complete!!!"))) << Memo();
    EXPECT_EQ(1, handheld_->ChipsProgrammed());
    EXPECT_EQ(QStringLiteral("0x00000005"), form_->fmSerialNo->medInit->text());
    EXPECT_EQ(QStringLiteral("0x00000005"), page_->btnTestIncSerialInfo->text());
    EXPECT_TRUE(page_->btnDownAndProgAndRun->isEnabled());
    EXPECT_EQ(0, std::memcmp(handheld_->StoreSector(handheld_->SlotBase(3) + 1024).data(), "Brimvopf", 8));
}

TEST_F(HandheldPageTest, SlotListDownloadAndUploadThroughTheFileMenu)
{
    Start();
    page_->btnFindLoader->click();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(QStringLiteral("4E2107331980A55A0042C317"), page_->edLoaderName->text());
    EXPECT_NE(std::string::npos, Memo().find(Text("文件16:空文件", "File16:No File!!!"))) << Memo();
    EXPECT_TRUE(Memo().starts_with("\n")) << "the list is shown from its first line";
    // A slot's line and the rule under it are lines of their own.
    EXPECT_NE(std::string::npos, Memo().find("\n====================")) << Memo();
    EXPECT_EQ(std::string::npos, Memo().find('\r')) << Memo();

    const std::string program = WriteProgram();
    page_->edDeviceType->setText(QStringLiteral("LPC2129"));
    page_->ChooseDownloadFile = [program] { return std::optional<std::string>(program); };
    page_->bitbtnOpen2Loader0Click();
    page_->menuitemFile11Click(page_->PopupMenuFileIndex->actions().at(2));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(2u, page_->ChosenSlot);
    EXPECT_EQ(0, std::memcmp(handheld_->StoreSector(handheld_->SlotBase(2) + 1024).data(), "Brimvopf", 8));
    EXPECT_NE(std::string::npos, Memo().find(Text("文件3:", "File3:"))) << Memo();

    const fs::path uploads = folder_.Path() / "uploads";
    fs::create_directories(uploads);
    page_->ChooseUploadFolder = [uploads] { return std::optional<std::string>(uploads.string()); };
    page_->bitbtnSave4Loader0Click();
    page_->menuitemFile11Click(page_->PopupMenuFileIndex->actions().at(2));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(uploads.string(), page_->UploadFolder);
    ASSERT_EQ(1, std::distance(fs::directory_iterator(uploads), fs::directory_iterator{})) << Memo();
    EXPECT_EQ(".ppf", fs::directory_iterator(uploads)->path().extension());

    // Cancelled choices run nothing.
    page_->ChooseUploadFolder = [] { return std::optional<std::string>(); };
    page_->RunSlotOperation();
    EXPECT_FALSE(page_->Busy());
}

TEST_F(HandheldPageTest, AMiniHandheldRefusesToEncipherWithAMessageBox)
{
    handheldsim::HandheldSettings mini;
    mini.DeviceTypeName = "mini417";
    Start(mini);
    page_->PendingSlotOperation = 3;
    page_->RunSlotOperation();
    ASSERT_TRUE(Finished());
    QApplication::processEvents();
    EXPECT_EQ((std::vector<std::string>{"mini Type: No Uploader Allowed"}), boxTexts);
}

// With serial numbers on and no address, the handheld would stamp every
// chip at 0 with the same number: the build is refused with the line the
// other programming pages give, and nothing reaches the handheld.
TEST_F(HandheldPageTest, UnreadableSerialNumberEditsRefuseTheBuild)
{
    Start();
    form_->edFileName->setText(QString::fromStdString(WriteProgram()));
    page_->edDeviceType->setText(QStringLiteral("STM32F103C8"));
    form_->fmSerialNo->cbUseID->setChecked(true);
    form_->fmSerialNo->medAddress->setText(QString());
    form_->fmSerialNo->medLength->setText(QStringLiteral("4"));
    form_->fmSerialNo->medIncLen->setText(QStringLiteral("1"));
    form_->fmSerialNo->medInit->setText(QStringLiteral("0x00000004"));
    const int writesBefore = handheld_->RawWrites();

    page_->btnDownAndProgAndRun->click();
    ASSERT_TRUE(Finished());
    EXPECT_NE(std::string::npos, Memo().find(UnusableSerialNoText("medAddress", form_->LanguageIndex))) << Memo();
    // Named as the serial-number dialog labels it.
    EXPECT_NE(std::string::npos, Memo().find("\"StartAddress:\"")) << Memo();
    EXPECT_EQ(std::string::npos, Memo().find("medAddress")) << Memo();
    EXPECT_EQ(std::string::npos, Memo().find(Text("生成了文件", "Created File"))) << Memo();
    EXPECT_EQ(0, handheld_->ChipsProgrammed());
    EXPECT_EQ(0xFF, handheld_->StoreSector(handheld_->SlotBase(0) + 1024)[0]);
    EXPECT_GE(writesBefore + 2, handheld_->RawWrites()) << "more than the write enable";
    EXPECT_EQ(QStringLiteral("0x00000004"), form_->fmSerialNo->medInit->text());
}

// A "mini" never takes a download: online programming asks for no program
// file, and the file menu offers its one slot only.
TEST_F(HandheldPageTest, AMiniAsksForNoProgramFileAndOffersOneSlot)
{
    handheldsim::HandheldSettings mini;
    mini.DeviceTypeName = "mini417";
    Start(mini);
    FileDialogWatch watch(form_->od1);
    ASSERT_TRUE(form_->edFileName->text().isEmpty());
    page_->btnDownAndProgAndRun->click();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(0, watch.opened);
    EXPECT_NE(std::string::npos, Memo().find(Text("mini型不下载只烧录", "Only program,No download for mini type!!!")))
        << Memo();
    // Its slot is empty: the handheld says so.
    EXPECT_NE(std::string::npos, Memo().find(Text("执行结果:ISP: no project", "ExecResult:ISP: no project"))) << Memo();
    EXPECT_NE(std::string::npos, Memo().find(Text("在线编程操作已完成", "ISP download Complete!!!"))) << Memo();

    page_->bitbtnSave4Loader0Click();
    const QList<QAction*> items = page_->PopupMenuFileIndex->actions();
    ASSERT_EQ(16, items.size());
    EXPECT_TRUE(items[0]->isVisible());
    for (qsizetype i = 1; i < items.size(); ++i)
        EXPECT_FALSE(items[i]->isVisible()) << i;
    page_->PopupMenuFileIndex->hide();
}

// Any other handheld still asks for the program file when none is loaded;
// cancelling that choice ends online programming: the chip is not
// programmed from what the slot already holds, and the number stays.
TEST_F(HandheldPageTest, AnEmptyProgramFileIsAskedForOnAHandheldThatDownloads)
{
    Start();
    const std::string program = WriteProgram();
    page_->edDeviceType->setText(QStringLiteral("STM32F103C8"));
    page_->ChooseDownloadFile = [program] { return std::optional<std::string>(program); };
    page_->bitbtnOpen2Loader0Click();
    page_->menuitemFile11Click(page_->PopupMenuFileIndex->actions().at(0));
    ASSERT_TRUE(Finished());
    ASSERT_EQ(0, std::memcmp(handheld_->StoreSector(handheld_->SlotBase(0) + 1024).data(), "Brimvopf", 8)) << Memo();
    form_->fmSerialNo->cbUseID->setChecked(true);
    form_->fmSerialNo->medInit->setText(QStringLiteral("0x00000004"));
    form_->ClearResultLines();
    const int writes = handheld_->RawWrites();

    FileDialogWatch watch(form_->od1);
    page_->btnDownAndProgAndRun->click();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(1, watch.opened);
    EXPECT_EQ(0, handheld_->ChipsProgrammed());
    EXPECT_EQ(std::string::npos, Memo().find(Text("开始在线编程操作", "Start ISP download!!!"))) << Memo();
    EXPECT_EQ(QStringLiteral("0x00000004"), form_->fmSerialNo->medInit->text());
    EXPECT_GE(writes + 2, handheld_->RawWrites()) << "more than the search's write enable";

    page_->bitbtnSave4Loader0Click();
    for (QAction* item : page_->PopupMenuFileIndex->actions())
        EXPECT_TRUE(item->isVisible()) << item->objectName().toStdString();
    page_->PopupMenuFileIndex->hide();
}

// The file chosen for a download is not offered again when online
// programming asks for its program file: Enter alone must not program it.
TEST_F(HandheldPageTest, OnlineProgrammingsFileDialogDoesNotOfferTheDownloadedFile)
{
    Start();
    const std::string program = WriteProgram();
    page_->edDeviceType->setText(QStringLiteral("STM32F103C8"));
    const auto download = test::AnswerFileDialog(form_->od1, program);
    page_->bitbtnOpen2Loader0Click();
    page_->menuitemFile11Click(page_->PopupMenuFileIndex->actions().at(0));
    ASSERT_TRUE(Finished());
    ASSERT_TRUE(download->opened);
    ASSERT_NE(std::string::npos, Memo().find(Text("下载完成", "Download Ok!!!"))) << Memo();
    ASSERT_TRUE(form_->edFileName->text().isEmpty());

    const auto online = test::AnswerFileDialog(form_->od1, std::nullopt);
    page_->btnDownAndProgAndRun->click();
    ASSERT_TRUE(Finished());
    ASSERT_TRUE(online->opened);
    EXPECT_EQ("", online->name.toStdString());
    EXPECT_EQ("", online->selected.join(' ').toStdString());
    EXPECT_EQ(0, handheld_->ChipsProgrammed());
}

// Long lines wrap at the list's edge in the first-start window: no
// sideways scrolling.
TEST_F(HandheldPageTest, LongResultLinesWrapInTheFirstStartWindow)
{
    Start();
    form_->show();
    form_->AddResultLine("File:" + folder_.File(std::string(150, 'x') + ".hex.ppf") + "Download Error!!!");
    QApplication::processEvents();
    EXPECT_EQ(0, form_->memoResult->horizontalScrollBar()->maximum());
    form_->close();
}

TEST_F(HandheldPageTest, ClosingEndsAWaitForAHandheldThatNeverComesBack)
{
    handheldsim::HandheldSettings never;
    never.NeverComesBack = true;
    Start(never);
    page_->SetPassTime(std::chrono::milliseconds(100));
    page_->PendingSlotOperation = 3;
    page_->RunSlotOperation();
    ASSERT_TRUE(testsupport::WaitFor([this] {
        QApplication::processEvents();
        return Memo().find(Text("加解密操作已进行", "encryption/decryption doing")) != std::string::npos;
    }));
    EXPECT_TRUE(page_->Busy());
    form_.reset();  // the page stops its wait and joins its worker
    SUCCEED();
}

// The handheld's result text is its own to judge: after online
// programming the number steps, and its line claims no success, in either
// language.
TEST_F(HandheldPageTest, TheStepAfterOnlineProgrammingClaimsNoSuccess)
{
    handheldsim::HandheldSettings limited;
    limited.LimitPassword = "ABCD";  // the project carries no proof of it
    Start(limited);
    form_->edFileName->setText(QString::fromStdString(WriteProgram()));
    page_->edDeviceType->setText(QStringLiteral("STM32F103C8"));
    form_->fmSerialNo->cbUseID->setChecked(true);
    form_->fmSerialNo->medLength->setText(QStringLiteral("4"));
    form_->fmSerialNo->medInit->setText(QStringLiteral("0x00000004"));
    struct Case {
        QAction* language;
        const char* result;
        const char* step;
        const char* claim;
    };
    const Case cases[] = {
        {form_->N5, "执行结果:ISP: password proof error", "自动增量增加为：0x00000005", "烧录成功"},
        {form_->N4, "ExecResult:ISP: password proof error", "Auto Increment To:0x00000006", "ISP Ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        c.language->trigger();
        page_->btnDownAndProgAndRun->click();
        ASSERT_TRUE(Finished());
        const QStringList lines = form_->memoResult->toPlainText().split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(QString::fromUtf8(c.result), lines.at(lines.size() - 3)) << Memo();
        EXPECT_EQ(QString::fromUtf8(c.step), lines.back()) << Memo();
        EXPECT_EQ(std::string::npos, Memo().find(c.claim)) << Memo();
    }
    EXPECT_EQ(0, handheld_->ChipsProgrammed());
}

// Before any search the file menu offers sixteen files; a "mini" found by
// the download itself has one: File5 is refused, its one slot untouched.
TEST_F(HandheldPageTest, AMiniRefusesAFileItDoesNotHave)
{
    handheldsim::HandheldSettings mini;
    mini.DeviceTypeName = "mini417";
    Start(mini);
    const std::string program = WriteProgram();
    page_->edDeviceType->setText(QStringLiteral("STM32F103C8"));
    page_->ChooseDownloadFile = [program] { return std::optional<std::string>(program); };
    page_->bitbtnOpen2Loader0Click();
    ASSERT_TRUE(page_->PopupMenuFileIndex->actions().at(4)->isVisible());
    page_->menuitemFile11Click(page_->PopupMenuFileIndex->actions().at(4));
    ASSERT_TRUE(Finished());
    EXPECT_NE(std::string::npos,
              Memo().find("This Pocklar has 1 file slot, there is no File5: the Pocklar is left unchanged"))
        << Memo();
    EXPECT_EQ(0xFF, handheld_->StoreSector(handheld_->SlotBase(0) + 1024)[0]);
}

}  // namespace
