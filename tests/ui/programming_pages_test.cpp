// The programming pages of the main window on Qt's offscreen platform: the
// open button, the command buttons and their busy rule, the engine's reports
// shown while the window keeps working, the program log and continuous
// programming, against the simulated STM32 boot loader and LPC2000 boot ROM
// on pseudo-terminals.

#include "AppMessageBox.h"
#include "EngineFields.h"
#include "Helpers.h"
#include "PrivateProfile.h"
#include "SerialNoStep.h"
#include "EngineHostRelay.h"
#include "LpcIspPage.h"
#include "ProgramLog.h"
#include "RadioGroup.h"
#include "Stm32IapPage.h"
#include "Stm32IspPage.h"
#include "Stm32OptionBytes.h"
#include "TVadokispForm.h"
#include "TfmSerialNo.h"
#include "TermiosSerialPort.h"
#include "TfmSerialization.h"
#include "rscom.h"

#include "Bootloader.h"
#include "IspPtyServer.h"
#include "PtyServer.h"

#include "HangGuard.h"
#include "PtyPair.h"
#include "TestFiles.h"
#include "file_dialogs.h"
#include "image_files.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using namespace test;
using namespace testsupport;

// The engine's last line after a mission that succeeded, in each language.
const std::string CompleteEnglish = "Brimvo:Mission Complete,Anything Ok!!!";
const std::string CompleteChinese = "Brimvo向您报告，命令执行完毕，一切正常";
// The upper bound for any wait on the engine. qWaitFor keeps the event loop running throughout, so
// reports from the engine are still served.
constexpr int EngineTimeoutMs = 60000;

// One message box the window asked for, recorded instead of shown.
struct Box {
    std::string text;
    std::string caption;
};
// Filled by the handler set in SetUpTestSuite and emptied in SetUp, so each test sees only its own
// boxes.
std::vector<Box> boxes;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Stands between the relay and the window and notes, for each report, the
// thread it ran on and what the engine was doing then.
class WatchingHost : public EngineHost {
public:
    explicit WatchingHost(EngineHost& window) : window_(window) {}

    // operation is the report's name. mission is what rscom1 named at the moment of the call.
    // lastLineIsCompletion holds the result of the predicate, evaluated only on the window thread.
    struct Call {
        std::string operation;
        bool onWindowThread;
        std::string mission;
        bool lastLineIsCompletion;
    };

    void ShowEngineMessage(const std::string& line) override
    {
        Note("ShowEngineMessage");
        window_.ShowEngineMessage(line);
    }
    void ShowEngineProgress(std::int32_t progress) override
    {
        Note("ShowEngineProgress");
        window_.ShowEngineProgress(progress);
    }
    void DeleteLastResultLine() override
    {
        Note("DeleteLastResultLine");
        window_.DeleteLastResultLine();
    }
    void IncrementSerialNo() override
    {
        Note("IncrementSerialNo");
        window_.IncrementSerialNo();
    }
    void ClearResultLines() override
    {
        Note("ClearResultLines");
        window_.ClearResultLines();
    }
    // Not noted, because the tests ask only when reports ran and on which thread.
    EngineControls ReadControls() override { return window_.ReadControls(); }
    void WriteEd1Text(const std::string& text) override
    {
        Note("WriteEd1Text");
        window_.WriteEd1Text(text);
    }
    void AppendProgramLog(const std::string& text) override { window_.AppendProgramLog(text); }
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override { window_.Beep(frequencyHz, durationMs); }

    // Returns a copy taken under the lock, since Note may be appending from the engine thread at
    // the same time.
    std::vector<Call> Calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Optional. When it is set, Note records whether the completion line was already shown when
    // each report ran.
    std::function<bool()> lastLineIsCompletion;

private:
    void Note(const std::string& operation)
    {
        // Comparing with the application's thread is how the tests tell that the relay moved a
        // report onto the window thread.
        const bool onWindowThread = QThread::currentThread() == qApp->thread();
        // The predicate reads widgets, so it is only called on the window thread; elsewhere the
        // field is false.
        const Call call{operation, onWindowThread, rscom1->CurrentMission(),
                        onWindowThread && lastLineIsCompletion && lastLineIsCompletion()};
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }

    EngineHost& window_;
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// All tests share one QApplication and the global engine rscom1. SetUp and TearDown keep the
// engine idle and the window gone between tests.
class ProgrammingPagesTest : public ::testing::Test {
protected:
    // The box handler records each box and answers IDOK, so no modal box ever waits for a click.
    // rscom1 is made only if no earlier suite made it.
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "brimvo_programming_pages_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
        if (rscom1 == nullptr)
            rscom1 = new rscom();
        SetAppMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned) {
            boxes.push_back({text, caption});
            return IDOK;
        });
    }

    void SetUp() override
    {
        // The fake sysfs has no tty entries and udev is off, so the port list does not depend on
        // the machine. Tests choose their port through ChosenPort.
        boxes.clear();
        fs::create_directories(folder_.Path() / "sys/class/tty");
        options_.SettingsPath = (folder_.Path() / "brimvoConfig.ini").string();
        options_.SystemLanguage = 1;
        options_.PortSources.SysfsRoot = (folder_.Path() / "sys").string();
        options_.PortSources.UseUdev = false;
    }

    void TearDown() override
    {
        // A mission still running is stopped while the window keeps serving
        // its reports.
        if (rscom1->IsBusy()) {
            rscom1->StopFlag = 1;
            // With the engine thread running, the test waits with the event loop at work so the
            // engine's reports can be served. Without the thread, the pending mission is run here
            // instead so that it ends.
            if (threadStarted_)
                EXPECT_TRUE(QTest::qWaitFor([] { return !rscom1->IsBusy(); }, EngineTimeoutMs));
            else
                rscom1->RunPendingMission();
        }
        // The window goes before the simulator stops, so that it is no longer using the port when
        // its far end closes.
        form_.reset();
        if (server_)
            server_->Stop();
    }

    // The simulated chip on a pseudo-terminal, chosen as the window's port.
    void StartSimulator(stm32sim::PtyServerOptions options = {})
    {
        // A fresh boot loader for each test, served on a new pseudo-terminal.
        server_ = std::make_unique<stm32sim::PtyServer>(stm32sim::Bootloader(), options);
        server_->Start();
        options_.ChosenPort = server_->SlavePath().substr(5);  // after "/dev/"
    }

    // A running window with a program file loaded, on a port with no chip on
    // it: the far end never answers, so a connect goes on counting.
    TVadokispForm& BuildOnSilentPort()
    {
        // Kept as a member so the slave keeps existing for the whole test.
        silentPort_ = std::make_unique<PtyPair>();
        options_.ChosenPort = silentPort_->SlaveName();
        auto& form = Build(true);
        const fs::path file = folder_.Path() / "firmware.hex";
        MakeFlashHex(file, 1024, 3);
        Open(file);
        return form;
    }

    // Starts the engine thread at most once per test when asked to. Tests that pass false run
    // missions themselves with RunPendingMission, or leave them pending.
    TVadokispForm& Build(bool startEngine)
    {
        if (startEngine) {
            rscom1->StartThread();
            threadStarted_ = true;
        }
        form_ = std::make_unique<TVadokispForm>(options_);
        // Reload is off by default, so commands use the image already loaded. Tests that check
        // reloading turn it back on.
        form_->chkbReloadFile->setChecked(false);
        return *form_;
    }

    std::vector<std::string> Lines() const
    {
        const QString text = form_->memoResult->toPlainText();
        std::vector<std::string> lines;
        // An empty memo gives no lines, rather than one empty line.
        if (text.isEmpty())
            return lines;
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines.push_back(line.toStdString());
        return lines;
    }

    // The whole result box, for failure messages.
    std::string Memo() const { return form_->memoResult->toPlainText().toStdString(); }

    std::string LastLine() const
    {
        const auto lines = Lines();
        return lines.empty() ? std::string() : lines.back();
    }

    // The pattern must match a whole line, since regex_match is used, not a part of one.
    bool HasLine(const std::string& pattern) const
    {
        const std::regex expression(pattern);
        for (const std::string& line : Lines())
            if (std::regex_match(line, expression))
                return true;
        return false;
    }

    // Waits, with the window at work, until the engine has run its mission.
    ::testing::AssertionResult WaitForIdle()
    {
        if (QTest::qWaitFor([] { return !rscom1->IsBusy(); }, EngineTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the engine is still busy";
    }

    // Opens a file through the open button and its dialog.
    void Open(const fs::path& file)
    {
        // The answer is arranged before the click, because the click opens the dialog and waits on
        // it.
        AnswerFileDialog(form_->od1, file.string());
        form_->bitbtnOpenFile->click();
    }

    // A flash image made by srec_cat from random data; returns the data.
    Bytes MakeFlashHex(const fs::path& file, std::size_t size, std::uint32_t seed)
    {
        Bytes data = RandomBytes(size, seed);
        MakeWithSrecCat({{0x08000000, data}}, file, "-intel");
        return data;
    }

    Bytes ChipFlash()
    {
        // Reads the flash under the simulator's own access, while it may also be serving the port.
        return server_->WithBootloader([](stm32sim::Bootloader& chip) { return chip.Memory().Flash(); });
    }

    TempFolder folder_;
    MainFormOptions options_;
    std::unique_ptr<TVadokispForm> form_;
    std::unique_ptr<stm32sim::PtyServer> server_;
    std::unique_ptr<PtyPair> silentPort_;
    // Tells TearDown whether a busy engine can finish by itself on its thread.
    bool threadStarted_ = false;
};

// --- Opening a program file ----------------------------------------------------------------

TEST_F(ProgrammingPagesTest, TheOpenButtonLoadsTheChosenFileIntoTheEngine)
{
    auto& form = Build(false);
    // The crystal text is taken when a file is opened, as the LpcCrystalKHz check below shows.
    form.tsNXPISP->meOscFreq->setText(QStringLiteral("12000"));
    const fs::path file = folder_.Path() / "Firmware.HEX";
    const Bytes data = MakeFlashHex(file, 3000, 1);
    // Zeros show that the load first fills the buffer with 0xFF: byte 3000, just past the data,
    // must read 0xFF.
    rscom1->FirmwareImage.fill(0);

    Open(file);
    EXPECT_EQ(form.od1->windowTitle(), QStringLiteral("Select Program File To ISP"));
    EXPECT_EQ(form.edFileName->text(), Q(file.string()));
    EXPECT_TRUE(form.ImageLoaded());
    EXPECT_EQ(rscom1->ImageBase, 0x08000000u);
    EXPECT_EQ(rscom1->ImageStart, 0x08000000u);
    EXPECT_EQ(rscom1->ImageEnd, 0x08000000u + 2999);
    EXPECT_EQ(rscom1->ImageLength, 3000);
    EXPECT_EQ(rscom1->FileName, "Firmware.HEX");
    EXPECT_EQ(rscom1->LpcCrystalKHz, 12000);
    EXPECT_EQ(form.BaseCandidateCount, 8);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rscom1->FirmwareImage.begin()));
    // The buffer was emptied before the load.
    EXPECT_EQ(rscom1->FirmwareImage[3000], 0xFF);
    EXPECT_TRUE(boxes.empty());

    // N5 switches to language 0. The cancelled dialog then leaves the file name as it was.
    form.N5->trigger();
    AnswerFileDialog(form.od1, std::nullopt);
    form.bitbtnOpenFile->click();
    EXPECT_EQ(form.od1->windowTitle(), QStringLiteral("选择要下载的文件"));
    EXPECT_EQ(form.edFileName->text(), Q(file.string()));
}

// ... and its file dialog opens in that file's folder.
TEST_F(ProgrammingPagesTest, TheWindowLoadsTheLastFileWhenItStarts)
{
    fs::create_directories(folder_.Path() / "images");
    const fs::path file = folder_.Path() / "images/last.s19";
    MakeWithSrecCat({{0x20000200, RandomBytes(700, 2)}}, file, "-motorola -address-length=4");
    // The constructor reads [FileSetting]FileName and loads that file, and it takes the crystal
    // from [LPCSetting]OscFreq.
    WriteFile(options_.SettingsPath, "[FileSetting]\nFileName=" + file.string() + "\n[LPCSetting]\nOscFreq=14745\n");
    rscom1->FirmwareImage.fill(0);
    auto& form = Build(false);
    EXPECT_TRUE(form.ImageLoaded());
    EXPECT_EQ(rscom1->ImageBase, 0x20000000u);
    EXPECT_EQ(rscom1->ImageStart, 0x20000200u);
    // Length counts from the base, so 0x200 + 700 = 1212 bytes. Byte 0 lies before the data and
    // stays 0xFF.
    EXPECT_EQ(rscom1->ImageLength, 0x200 + 700);
    EXPECT_EQ(rscom1->FirmwareImage[0], 0xFF);
    EXPECT_EQ(rscom1->LpcCrystalKHz, 14745);
    EXPECT_TRUE(boxes.empty());

    const auto opening = AnswerFileDialog(form.od1, std::nullopt);
    form.bitbtnOpenFile->click();
    EXPECT_EQ(opening->folder, Q((folder_.Path() / "images").string()));
}

TEST_F(ProgrammingPagesTest, NoFileIsOpenedWhileTheEngineIsBusy)
{
    auto& form = Build(false);
    // A name that matches no mission makes the engine busy. No thread is running, so nothing runs
    // it until RunPendingMission.
    ASSERT_TRUE(rscom1->StartMission("no such mission"));
    rscom1->FirmwareImage.fill(0x42);
    // Were the dialog shown, it would be cancelled.
    AnswerFileDialog(form.od1, std::nullopt);
    form.bitbtnOpenFile->click();
    EXPECT_EQ(LastLine(), "A command is running: open the file once it has ended");
    // The image keeps the marker byte, so no load took place.
    EXPECT_EQ(rscom1->FirmwareImage[0], 0x42);
}

TEST_F(ProgrammingPagesTest, TheOpenDialogsFilterMatchesEveryCaseOfTheExtensions)
{
    auto& form = Build(false);
    AnswerFileDialog(form.od1, std::nullopt);
    form.bitbtnOpenFile->click();
    const QString filter = form.od1->nameFilters().constFirst();
    EXPECT_TRUE(filter.startsWith(QStringLiteral("File format:hex,a79,sim,msp430txt,s19,bin (")));
    // Takes the text between "(" and the closing ")", which is the patterns separated by spaces.
    const QString patterns = filter.section(QLatin1Char('('), 1).chopped(1);
    // Matched as a file system that tells case apart would.
    const auto matches = [&](const QString& name) {
        for (const QString& pattern : patterns.split(QLatin1Char(' ')))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch())
                return true;
        return false;
    };
    // Every case of each extension must match, and ".Hex" and ".TxT" show that mixed case matches
    // too.
    for (const char* name : {"a.hex", "A.HEX", "b.Hex", "c.a79", "C.A79", "d.SIM", "e.TxT", "f.s19", "F.S19", "g.BIN"})
        EXPECT_TRUE(matches(QString::fromLatin1(name))) << name;
    // A trailing extra extension or an unlisted one must not match.
    for (const char* name : {"a.hex.bak", "b.elf", "c.s28"})
        EXPECT_FALSE(matches(QString::fromLatin1(name))) << name;
}

TEST_F(ProgrammingPagesTest, TheFileDialogsTitlesAndFiltersInBothLanguages)
{
    struct Case {
        int language;
        bool save;
        const char* title;
        const char* filter;  // what the filter shows before its patterns
    };
    const Case cases[] = {
        {0, false, "选择要下载的文件", "文件格式hex、a79、sim、msp430txt、s19、bin"},
        {1, false, "Select Program File To ISP", "File format:hex,a79,sim,msp430txt,s19,bin"},
        {0, true, "选择读出的内容要保存到的文件", "文件格式bin"},
        {1, true, "Select File To Save the FLASH content to Read", "File format:bin"},
    };
    auto& form = Build(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // N5 selects language 0 and N4 language 1; the next click opens the dialog in that
        // language.
        c.language == 0 ? form.N5->trigger() : form.N4->trigger();
        QFileDialog* dialog = c.save ? form.sd1 : form.od1;
        AnswerFileDialog(dialog, std::nullopt);
        (c.save ? form.tsSTMISP->btnReadChip : form.bitbtnOpenFile)->click();
        EXPECT_EQ(dialog->windowTitle(), Q(c.title));
        const QString filter = dialog->nameFilters().constFirst();
        EXPECT_TRUE(filter.startsWith(Q(std::string(c.filter) + " ("))) << filter.toStdString();
        // A cancelled dialog starts no mission.
        EXPECT_FALSE(rscom1->IsBusy());
    }
}

TEST_F(ProgrammingPagesTest, AFileThatFailsToOpenIsReportedAndItsNameEmptied)
{
    struct Case {
        int language;
        const char* text;
        const char* caption;
    };
    for (const Case& c : {Case{1, "Fail to Open File", "Warning"}, Case{0, "打开文件失败", "提示"}}) {
        // A new window for each language, so the first case's failure does not affect the second.
        auto& form = Build(false);
        c.language == 0 ? form.N5->trigger() : form.N4->trigger();
        const fs::path file = folder_.Path() / "broken.hex";
        // The record has no checksum, so the read fails.
        WriteFile(file, ":0400000001020304\n");
        // Cleared after Build, so that only the box from this open is counted.
        boxes.clear();
        Open(file);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(form.edFileName->text(), QString());
        EXPECT_FALSE(form.ImageLoaded());
    }
}

// --- The command buttons ---------------------------------------------------------------------

struct ButtonRow {
    // The button's object name, which findChild uses to find it.
    const char* button;
    std::string_view mission;
    // Pressed while busy, the button sets StopFlag. Otherwise it does nothing, as
    // WhileBusyStopButtonsSetStopFlagAndQuietOnesDoNothing checks.
    bool stopsWhenBusy;
    bool clearsMemo;
    // The button copies the baud chosen in the menu into the engine.
    bool setsBaud;
    // With reload checked, the button loads the named file again before it starts.
    bool reloads;
};

// One row per command button: the mission it starts, and which steps it takes when idle and when
// busy.
const ButtonRow ButtonTable[] = {
    {"btnReadStm32Info", missions::StmReadInfo, true, true, true, false},
    {"btnSTM32Erase", missions::StmErase, true, true, true, false},
    {"btnStartSTM32ISP", missions::StmProgram, true, true, true, true},
    {"btnBurnIAP", missions::StmBurnIap, false, true, true, true},
    {"btnConnectIAP", missions::IapConnect, true, false, true, false},
    {"btnDownThroughIAP", missions::IapDownload, true, true, true, true},
    {"btnLPCReadChip", missions::LpcReadInfo, false, true, false, false},
    {"btnLPCErase", missions::LpcErase, false, true, false, false},
    {"btnLPCProgram", missions::LpcDownload, false, true, false, true},
    {"btnTestRamIsp", missions::LpcTestRamIsp, false, true, false, false},
};

TEST_F(ProgrammingPagesTest, EachButtonTakesItsStepsAndNamesItsMission)
{
    auto& form = Build(false);
    const fs::path file = folder_.Path() / "image.hex";
    form.edFileName->setText(Q(file.string()));
    form.chkbReloadFile->setChecked(true);
    // The 57600 menu entry sets the baud that setsBaud buttons copy into the engine.
    form.findChild<QAction*>(QStringLiteral("menubps57600"))->trigger();
    form.tsNXPISP->meOscFreq->setText(QStringLiteral("11059"));
    form.tsSTMISP->medSTMRDP->setText(QStringLiteral("A5"));
    form.tsSTMISP->medSTMUSER->setText(QStringLiteral("7F"));
    form.tsSTMISP->medSTMWRP3->setText(QStringLiteral("0F"));

    std::uint32_t seed = 10;
    for (const ButtonRow& row : ButtonTable) {
        SCOPED_TRACE(row.button);
        // A new file under the same name shows whether the command reloaded.
        const Bytes current = MakeFlashHex(file, 2048, ++seed);
        // Sentinels: a field a button leaves alone keeps the value set here.
        rscom1->Baud = 0;
        rscom1->LpcCrystalKHz = 0;
        rscom1->STM32OptionBytes.fill(0x11);
        form.memoResult->setPlainText(QStringLiteral("earlier line"));
        form.findChild<QPushButton*>(QString::fromLatin1(row.button))->click();

        EXPECT_EQ(rscom1->CurrentMission(), row.mission);
        EXPECT_EQ(form.memoResult->toPlainText().isEmpty(), row.clearsMemo);
        EXPECT_EQ(rscom1->Baud, row.setsBaud ? 57600 : 0);
        EXPECT_EQ(std::equal(current.begin(), current.end(), rscom1->FirmwareImage.begin()), row.reloads);
        // A reload takes the crystal value too.
        const bool lpc = row.mission.starts_with("LPC");
        // The crystal is taken by every LPC mission, and by every reload.
        EXPECT_EQ(rscom1->LpcCrystalKHz, lpc || row.reloads ? 11059 : 0);
        Stm32OptionBlock expected;
        expected.fill(0x11);
        // BurnIap writes a fixed option block. Erase, Program and IapDownload pack the page's
        // edits: RDP A5 gives A5 5A, USER 7F gives 7F 80, WRP3 0F gives 0F F0, and the untouched
        // edits give FF 00. Other buttons leave the sentinel.
        if (row.mission == missions::StmBurnIap)
            expected = BurnIapOptionBytes;
        else if (row.mission == missions::StmErase || row.mission == missions::StmProgram
                 || row.mission == missions::IapDownload)
            expected = {0xA5, 0x5A, 0x7F, 0x80, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x0F, 0xF0};
        EXPECT_EQ(rscom1->STM32OptionBytes, expected);
        // Clears the pending mission, so the next click does not find the engine busy.
        rscom1->RunPendingMission();
    }
}

TEST_F(ProgrammingPagesTest, WhileBusyStopButtonsSetStopFlagAndQuietOnesDoNothing)
{
    auto& form = Build(false);
    const fs::path file = folder_.Path() / "image.hex";
    MakeFlashHex(file, 1024, 1);
    form.edFileName->setText(Q(file.string()));
    form.chkbReloadFile->setChecked(true);
    ASSERT_TRUE(rscom1->StartMission("no such mission"));
    form.memoResult->setPlainText(QStringLiteral("running"));
    rscom1->FirmwareImage.fill(0x42);

    // While busy, no button starts a mission, clears the memo, sets the baud or reloads the image;
    // only StopFlag may change.
    for (const ButtonRow& row : ButtonTable) {
        SCOPED_TRACE(row.button);
        rscom1->StopFlag = 0;
        rscom1->Baud = 1;
        form.findChild<QPushButton*>(QString::fromLatin1(row.button))->click();
        EXPECT_EQ(rscom1->StopFlag, row.stopsWhenBusy ? 1 : 0);
        EXPECT_EQ(rscom1->CurrentMission(), "no such mission");
        EXPECT_EQ(form.memoResult->toPlainText(), QStringLiteral("running"));
        EXPECT_EQ(rscom1->Baud, 1);
        EXPECT_EQ(rscom1->FirmwareImage[0], 0x42);
    }
}

TEST_F(ProgrammingPagesTest, AFailedReloadStartsNothingAndSaysSo)
{
    struct Case {
        int language;
        const char* button;
        const char* line;  // empty: no line
    };
    // The STM32 buttons write their line in language 0 or 1 and leave the memo empty for language
    // 2. The LPC button writes the Chinese line for each language tried.
    const Case cases[] = {
        {1, "btnStartSTM32ISP", "Fail to Load Program File"},
        {0, "btnStartSTM32ISP", "调入文件失败"},
        {1, "btnBurnIAP", "Fail to Load Program File"},
        {1, "btnDownThroughIAP", "Fail to Load Program File"},
        {1, "btnLPCProgram", "调入文件失败"},
        {2, "btnStartSTM32ISP", ""},
        {2, "btnLPCProgram", "调入文件失败"},
    };
    auto& form = Build(false);
    form.chkbReloadFile->setChecked(true);
    form.edFileName->setText(Q((folder_.Path() / "missing.hex").string()));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.language));
        form.LanguageIndex = c.language;
        // The earlier line shows that the memo is cleared before the failure line is written.
        form.memoResult->setPlainText(QStringLiteral("earlier line"));
        form.findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        EXPECT_FALSE(rscom1->IsBusy());
        EXPECT_EQ(form.memoResult->toPlainText(), QString::fromUtf8(c.line));
    }
}

// A file that failed to load leaves part of itself over the image of the
// last good one: no command may write that into a chip.
TEST_F(ProgrammingPagesTest, AfterAFailedOpenTheImageIsNotProgrammed)
{
    auto& form = Build(false);
    const fs::path good = folder_.Path() / "good.hex";
    MakeFlashHex(good, 4096, 1);
    Open(good);
    ASSERT_TRUE(form.ImageLoaded());
    // Its first record loads, then a record type above 5 ends the read.
    const fs::path bad = folder_.Path() / "bad.hex";
    // The first record writes four bytes at offset 0. The type-6 record then ends the read, so the
    // failed load has already changed the image.
    WriteFile(bad, ":0400000001020304F2\n:00000006FA\n:00000001FF\n");
    Open(bad);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(form.ImageLoaded());
    // The range fields still describe the good file.
    EXPECT_EQ(rscom1->ImageLength, 4096);
    EXPECT_EQ(rscom1->ImageBase, 0x08000000u);
    // The failed load filled the image with 0xFF before writing its four bytes, so byte 4 no
    // longer holds the good file's data.
    EXPECT_EQ(rscom1->FirmwareImage[0], 0x01);
    EXPECT_EQ(rscom1->FirmwareImage[4], 0xFF);

    for (const char* button : {"btnStartSTM32ISP", "btnBurnIAP", "btnDownThroughIAP", "btnLPCProgram"}) {
        SCOPED_TRACE(button);
        form.findChild<QPushButton*>(QString::fromLatin1(button))->click();
        EXPECT_FALSE(rscom1->IsBusy());
        const bool lpc = std::string_view(button) == "btnLPCProgram";
        // Each command that would program the image is refused with one line. For the LPC button,
        // that line is the Chinese text.
        EXPECT_EQ(Lines(), std::vector<std::string>{lpc ? "调入文件失败" : "Fail to Load Program File"});
    }
    // Commands that do not write the image still work.
    form.tsSTMISP->btnReadStm32Info->click();
    EXPECT_EQ(rscom1->CurrentMission(), missions::StmReadInfo);
    rscom1->RunPendingMission();
    // A good load makes the image usable again.
    Open(good);
    ASSERT_TRUE(form.ImageLoaded());
    form.tsSTMISP->btnStartSTM32ISP->click();
    EXPECT_EQ(rscom1->CurrentMission(), missions::StmProgram) << ::testing::PrintToString(Lines());
}

TEST_F(ProgrammingPagesTest, ABadCrystalTextStartsNoLpcMission)
{
    auto& form = Build(false);
    // Two spaces between the digits: the edit keeps them, as the next assert checks, and the
    // crystal parse refuses them.
    form.tsNXPISP->meOscFreq->setText(QStringLiteral("12  3"));
    ASSERT_EQ(form.tsNXPISP->meOscFreq->displayText(), QStringLiteral("12  3"));
    form.tsNXPISP->btnLPCReadChip->click();
    EXPECT_FALSE(rscom1->IsBusy());
    // The window is not on the screen: the error comes in a box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error: '12  3' is not a valid integer value");

    // A blank crystal text means 20000 kHz, and the LPC mission starts.
    form.tsNXPISP->meOscFreq->setText(QString());
    form.tsNXPISP->btnLPCErase->click();
    EXPECT_EQ(rscom1->LpcCrystalKHz, 20000);
    EXPECT_EQ(rscom1->CurrentMission(), missions::LpcErase);
}

// Each opening starts with an empty name: Enter alone takes no file chosen
// before.
TEST_F(ProgrammingPagesTest, TheFileDialogsOpenWithAnEmptyNameEachTime)
{
    auto& form = Build(false);
    const fs::path program = folder_.Path() / "program.hex";
    MakeFlashHex(program, 100, 3);
    struct Case {
        const char* what;
        QFileDialog* dialog;
        QPushButton* button;
        fs::path chosen;
    };
    // The open button and the read-back button each own a dialog that is reused between presses.
    const Case cases[] = {
        {"open", form.od1, form.bitbtnOpenFile, program},
        {"read back", form.sd1, form.tsSTMISP->btnReadChip, folder_.Path() / "flash.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnswerFileDialog(c.dialog, c.chosen.string());
        c.button->click();
        ASSERT_FALSE(c.dialog->selectedFiles().isEmpty());
        ASSERT_EQ(c.dialog->selectedFiles().constFirst(), Q(c.chosen.string()));
        // Only the read-back press starts a mission. It is run off here so the second press is not
        // treated as a stop.
        if (rscom1->IsBusy())
            rscom1->RunPendingMission();

        const auto reopened = AnswerFileDialog(c.dialog, std::nullopt);
        c.button->click();
        ASSERT_TRUE(reopened->opened);
        // The reopened dialog shows an empty name, so pressing Enter alone would not take the file
        // chosen before.
        EXPECT_EQ("", reopened->name.toStdString());
        // (A save dialog with no name offers its folder.)
        EXPECT_FALSE(reopened->selected.contains(Q(c.chosen.string()))) << reopened->selected.join(' ').toStdString();
    }
}

TEST_F(ProgrammingPagesTest, ReadChipAsksForABinFileFirst)
{
    auto& form = Build(false);
    AnswerFileDialog(form.sd1, std::nullopt);
    form.tsSTMISP->btnReadChip->click();
    EXPECT_EQ(form.sd1->windowTitle(), QStringLiteral("Select File To Save the FLASH content to Read"));
    EXPECT_FALSE(rscom1->IsBusy());

    struct Case {
        const char* chosen;
        const char* taken;
    };
    // A name without an extension gets ".bin", ".BIN" is kept as typed, and any other extension
    // gets ".bin" appended after it.
    for (const Case& c : {Case{"flash", "flash.bin"}, Case{"FLASH.BIN", "FLASH.BIN"}, Case{"a.hex", "a.hex.bin"}}) {
        SCOPED_TRACE(c.chosen);
        AnswerFileDialog(form.sd1, (folder_.Path() / c.chosen).string());
        form.tsSTMISP->btnReadChip->click();
        EXPECT_EQ(rscom1->ReadFlashFileName, (folder_.Path() / c.taken).string());
        EXPECT_EQ(rscom1->CurrentMission(), missions::StmReadFlash);
        rscom1->RunPendingMission();
    }

    // While busy the press only asks the engine to stop; the running
    // mission keeps its file.
    ASSERT_TRUE(rscom1->StartMission("no such mission"));
    // Reset, so that the press below is what sets StopFlag.
    rscom1->StopFlag = 0;
    AnswerFileDialog(form.sd1, (folder_.Path() / "other.bin").string());
    form.tsSTMISP->btnReadChip->click();
    EXPECT_EQ(rscom1->StopFlag, 1);
    EXPECT_EQ(rscom1->ReadFlashFileName, (folder_.Path() / "a.hex.bin").string());
}

TEST_F(ProgrammingPagesTest, RunningAfterProgrammingAndContinuousProgrammingExcludeEachOther)
{
    auto& form = Build(false);
    form.tsSTMISP->cbUseRamIsp->setChecked(false);
    form.tsSTMISP->cbSTMExecAfterFlash->setChecked(true);
    // Checking continuous programming turns RAM ISP on and run-after-flash off.
    form.tsSTMISP->cbAutoProgram->click();
    EXPECT_TRUE(form.tsSTMISP->cbAutoProgram->isChecked());
    EXPECT_TRUE(form.tsSTMISP->cbUseRamIsp->isChecked());
    EXPECT_FALSE(form.tsSTMISP->cbSTMExecAfterFlash->isChecked());
    // Checking run-after-flash unchecks continuous programming but leaves RAM ISP on.
    form.tsSTMISP->cbSTMExecAfterFlash->click();
    EXPECT_TRUE(form.tsSTMISP->cbSTMExecAfterFlash->isChecked());
    EXPECT_FALSE(form.tsSTMISP->cbAutoProgram->isChecked());
    EXPECT_TRUE(form.tsSTMISP->cbUseRamIsp->isChecked());
}

TEST_F(ProgrammingPagesTest, OptionByteEditsAndTheIapPasswordSelectAllWhenClicked)
{
    auto& form = Build(false);
    // The window is shown because mouse clicks need widgets that are on the screen.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.PageControl1->setCurrentIndex(1);
    const Stm32IspPage& stm = *form.tsSTMISP;
    for (QLineEdit* edit : {stm.medSTMRDP, stm.medSTMUSER, stm.medSTMDATA0, stm.medSTMDATA1, stm.medSTMWRP0,
                            stm.medSTMWRP1, stm.medSTMWRP2, stm.medSTMWRP3}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        // The click lands near the right end, where an ordinary click would only place the cursor.
        // The whole text must end up selected instead.
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 3, edit->height() / 2));
        EXPECT_TRUE(QTest::qWaitFor([edit] { return edit->selectedText() == edit->text(); }, 2000));
    }
    form.PageControl1->setCurrentIndex(2);
    QLineEdit* password = form.tsSTMIAPFree->medUserPassword2EnWrite;
    QTest::mouseClick(password, Qt::LeftButton, {}, QPoint(3, password->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([password] { return password->hasSelectedText(); }, 2000));
    EXPECT_EQ(password->selectedText(), password->text());
    // Other edits keep the ordinary click.
    form.PageControl1->setCurrentIndex(2);
    QLineEdit* burnPassword = form.tsSTMIAPFree->edUserPassword2EnWrite;
    QTest::mouseClick(burnPassword, Qt::LeftButton, {}, QPoint(3, burnPassword->height() / 2));
    // A short wait gives any select-all on this edit time to show before the check that there is
    // none.
    QTest::qWait(50);
    EXPECT_FALSE(burnPassword->hasSelectedText());
}

// --- The engine's reports ------------------------------------------------------------------

TEST_F(ProgrammingPagesTest, DeleteLastResultLineRemovesOneLineAtATime)
{
    auto& form = Build(false);
    form.memoResult->clear();
    // Deleting from an empty memo does nothing and does not throw.
    form.DeleteLastResultLine();
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    form.ShowEngineMessage("one");
    form.ShowEngineMessage("two");
    // Only "two" goes; the next message is added after "one".
    form.DeleteLastResultLine();
    form.ShowEngineMessage("three");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "three"}));
    form.DeleteLastResultLine();
    form.DeleteLastResultLine();
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    form.DeleteLastResultLine();
    form.ShowEngineMessage("four");
    EXPECT_EQ(Lines(), std::vector<std::string>{"four"});
    form.ShowEngineProgress(37);
    EXPECT_EQ(form.ProgressBar1->value(), 37);
}

TEST_F(ProgrammingPagesTest, ReportsFromAnotherThreadHaveRunWhenTheCallReturns)
{
    auto& form = Build(false);
    WatchingHost watcher(form);
    // The watcher is put between the relay and the window, so that each report can be seen
    // arriving.
    EngineHostRelay::Instance().Attach(&watcher);
    std::atomic<bool> done{false};
    std::vector<std::size_t> seenAfterEachCall;
    std::thread worker([&] {
        EngineHost& relay = EngineHostRelay::Instance();
        relay.ShowEngineMessage("from the engine");
        // The counts are taken on the worker right after each call returns. 1, 2, 3, 4, 5 means
        // each report had already run on the window thread by then.
        seenAfterEachCall.push_back(watcher.Calls().size());
        relay.ShowEngineProgress(55);
        seenAfterEachCall.push_back(watcher.Calls().size());
        relay.DeleteLastResultLine();
        seenAfterEachCall.push_back(watcher.Calls().size());
        relay.WriteEd1Text("00112233");
        seenAfterEachCall.push_back(watcher.Calls().size());
        relay.IncrementSerialNo();
        seenAfterEachCall.push_back(watcher.Calls().size());
        done = true;
    });
    // qWaitFor keeps the window's event loop running, which the relay needs in order to deliver
    // the worker's calls.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    // The form is attached again before the watcher goes out of scope, so later reports never
    // reach a destroyed object.
    EngineHostRelay::Instance().Attach(&form);
    EXPECT_EQ(seenAfterEachCall, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    for (const auto& call : watcher.Calls())
        EXPECT_TRUE(call.onWindowThread) << call.operation;
    EXPECT_EQ(form.ProgressBar1->value(), 55);
    EXPECT_EQ(form.tsSTMIAPFree->ed1->text(), QStringLiteral("00112233"));
    // DeleteLastResultLine removed the engine's message again.
    EXPECT_FALSE(form.memoResult->toPlainText().contains(QStringLiteral("from the engine")));
}

TEST_F(ProgrammingPagesTest, ReportsAfterTheWindowIsGoneAreDropped)
{
    Build(false);
    // The window is destroyed first; the worker's reports then have no window to reach.
    form_.reset();
    std::atomic<bool> done{false};
    std::thread worker([&done] {
        EngineHost& relay = EngineHostRelay::Instance();
        relay.ShowEngineMessage("nobody");
        relay.DeleteLastResultLine();
        relay.AppendProgramLog("nobody");
        done = true;
    });
    // The worker ends, so a dropped report does not leave its caller waiting.
    EXPECT_TRUE(QTest::qWaitFor([&done] { return done.load(); }, 10000));
    worker.join();
    // The log line was dropped, not written to a file.
    EXPECT_FALSE(fs::exists(folder_.Path() / "ProgramLogs.txt"));
}

// --- Against the simulated chip --------------------------------------------------------------

class ProgrammingTheSimulatedChip : public ProgrammingPagesTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProgrammingTheSimulatedChip, ProgramVerifyRunReadBackAndErase)
{
    const int language = GetParam();
    StartSimulator();
    auto& form = Build(true);
    language == 0 ? form.N5->trigger() : form.N4->trigger();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const fs::path file = folder_.Path() / "firmware.hex";
    // 6244 bytes, reported on the write line as 6KB.
    const Bytes data = MakeFlashHex(file, 6 * 1024 + 100, 7);
    Open(file);
    form.chkbReloadFile->setChecked(true);
    form.tsSTMISP->cbVerify->setChecked(true);
    form.tsSTMISP->cbUseRamIsp->setChecked(false);
    form.tsSTMISP->cbSTMExecAfterFlash->setChecked(true);
    // The chosen port goes to the engine when the mission starts.
    rscom1->PortName = "Com0";

    form.tsSTMISP->btnStartSTM32ISP->click();
    ASSERT_TRUE(WaitForIdle());
    const std::string complete = language == 0 ? CompleteChinese : CompleteEnglish;
    EXPECT_EQ(LastLine(), complete) << Memo();
    if (language == 0) {
        EXPECT_TRUE(HasLine("在串口" + options_.ChosenPort + "连接成功@115200bps，耗时[0-9]+毫秒"));
        EXPECT_TRUE(HasLine("共写入6KB,进度100%,耗时[0-9]+毫秒"));
        EXPECT_TRUE(HasLine("成功从08000000开始运行"));
    } else {
        EXPECT_TRUE(HasLine("Connect Ok @" + options_.ChosenPort + "@115200bps,@[0-9]+ms"));
        EXPECT_TRUE(HasLine("Write 6KB Ok,100%,@[0-9]+ms"));
        EXPECT_TRUE(HasLine("Go from 08000000 Ok"));
    }
    // Progress lines were rewritten in place: one write line is left.
    EXPECT_FALSE(HasLine(".*KB Writed.*|已写入.*"));
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    const Bytes flash = ChipFlash();
    ASSERT_GE(flash.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
    // Flash beyond the file stays erased.
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(data.size()), flash.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));

    const Bytes uid =
        server_->WithBootloader([](stm32sim::Bootloader& chip) { return chip.Memory().Peek(stm32sim::kUniqueIdAddress, 12); });
    // The 12-byte unique ID as uppercase hex, as the log line writes it.
    std::string uidText;
    for (const std::uint8_t b : uid) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", b);
        uidText += digits;
    }
    const std::string log = ReadText(folder_.Path() / "ProgramLogs.txt");
    // A success appends one line: the stamp, "Program Success:", the chip's ID, a space, the
    // file's path, and CRLF.
    EXPECT_TRUE(std::regex_match(log, std::regex("\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}Program Success:"
                                                 + uidText + " " + file.string() + "\r\n")))
        << log;

    // Read the whole flash back into a file.
    const fs::path readBack = folder_.Path() / "readback";
    AnswerFileDialog(form.sd1, readBack.string());
    form.tsSTMISP->btnReadChip->click();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(LastLine(), complete) << Memo();
    // The chosen name had no extension, so ".bin" was added.
    EXPECT_EQ(ReadFile(folder_.Path() / "readback.bin"), flash);

    // Erase: an empty chip, then the option bytes of the page are written.
    form.tsSTMISP->btnSTM32Erase->click();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(HasLine(complete)) << Memo();
    const Bytes erased = ChipFlash();
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](std::uint8_t b) { return b == 0xFF; }));

    // Read the device information.
    form.tsSTMISP->btnReadStm32Info->click();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(LastLine(), complete) << Memo();
    // The simulated chip reports a 128 KB flash.
    EXPECT_TRUE(HasLine(language == 0 ? "芯片FLASH容量为128KB" : "FLASH ROM size:128KB"));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ProgrammingTheSimulatedChip, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& param) {
                             // Language 0 is the Chinese case and language 1 the English one.
                             return param.param == 0 ? std::string("Chinese") : std::string("English");
                         });

// With the settings naming a production record beside the program log, the
// window keeps one line of JSON per chip as brimvo-cli --record writes it: a
// chip done and a chip that refused a block, each with what the chip said
// of itself, read back by python3's json.
TEST_F(ProgrammingPagesTest, TheWindowKeepsTheProductionRecordTheSettingsName)
{
    // The record file's name is relative and is found in the settings file's folder.
    WriteFile(options_.SettingsPath, std::string("[ProgramLog]\nProductionRecord=line.jsonl\n"));
    StartSimulator();
    auto& form = Build(true);
    const fs::path file = folder_.Path() / "firmware.hex";
    MakeFlashHex(file, 3000, 8);
    Open(file);
    form.tsSTMISP->cbVerify->setChecked(true);
    form.tsSTMISP->cbUseRamIsp->setChecked(false);
    form.tsSTMISP->cbSTMExecAfterFlash->setChecked(false);
    form.tsSTMISP->btnStartSTM32ISP->click();
    ASSERT_TRUE(WaitForIdle());
    // The simulator is made to refuse a write command, so the second run fails during its write
    // step.
    server_->WithBootloader([](stm32sim::Bootloader& chip) { chip.NackCommand(stm32sim::kCmdWriteMemory, 4, 2); });
    form.tsSTMISP->btnStartSTM32ISP->click();
    ASSERT_TRUE(WaitForIdle());

    const fs::path record = folder_.Path() / "line.jsonl";
    ASSERT_TRUE(fs::exists(record)) << Memo();
    const ShellResult read = Shell(
        "python3 -c \"import json,sys\n"
        "for line in open(sys.argv[1]):\n"
        "    r = json.loads(line)\n"
        "    print(r['port'], r['command'], ' '.join(r['options']), r['image']['path'], r['image']['sha256'],\n"
        "          r['chip']['stm32']['product_id'], ','.join(s['step'] + '=' + s['result'] for s in r['steps']),\n"
        "          r['done'], r['last_line'])\" " + record.string());
    // sha256sum prints the hash first; its 64 hex characters are the digest.
    const std::string sha = Shell("sha256sum " + file.string()).output.substr(0, 64);
    const std::string start = options_.ChosenPort + " write -b 115200 --verify " + file.string() + " " + sha + " 0x0410 ";
    // Two lines: a finished chip with done True and no last line, then the refused one with done
    // False and the window's last line.
    EXPECT_EQ(read.output, start + "connect=ok,erase=ok,write=ok,verify=ok True None\n" + start
                               + "connect=ok,erase=ok,write=failed False " + LastLine() + "\n")
        << Memo();
}

// The record file is the one the settings name when the chip is done, not
// when the window started: a line sets one up, renames it or stops it while
// the window stays open.
TEST_F(ProgrammingPagesTest, TheWindowKeepsTheRecordTheSettingsNameAtEachChip)
{
    StartSimulator();
    auto& form = Build(true);
    const fs::path file = folder_.Path() / "firmware.hex";
    MakeFlashHex(file, 1024, 14);
    Open(file);
    const auto lines = [this](const char* name) {
        const fs::path record = folder_.Path() / name;
        return fs::exists(record) ? Shell("jq -c '[.command, .done]' " + record.string()).output : std::string("none");
    };
    // Each row is the settings text and what the two files then hold. No section means no record.
    // Naming line.jsonl adds one line there, and renaming to other.jsonl writes to the new file. A
    // section without the key stops recording.
    const std::pair<std::string, std::string> settings[] = {
        {"", "none|none"},
        {"[ProgramLog]\nProductionRecord=line.jsonl\n", "[\"write\",true]\n|none"},
        {"[ProgramLog]\nProductionRecord=other.jsonl\n", "[\"write\",true]\n|[\"write\",true]\n"},
        {"[ProgramLog]\n", "[\"write\",true]\n|[\"write\",true]\n"},
    };
    for (const auto& [text, expected] : settings) {
        // Rewritten before each chip, while the same window stays open.
        WriteFile(options_.SettingsPath, text);
        form.tsSTMISP->btnStartSTM32ISP->click();
        ASSERT_TRUE(WaitForIdle());
        ASSERT_EQ(LastLine(), CompleteEnglish) << Memo();
        EXPECT_EQ(lines("line.jsonl") + "|" + lines("other.jsonl"), expected) << text;
    }
}

TEST_F(ProgrammingPagesTest, TheSerialNumberStepRunsOnTheWindowThreadBeforeTheMissionEnds)
{
    StartSimulator();
    auto& form = Build(true);
    WatchingHost watcher(form);
    // Tells, for each report, whether the completion line was already shown.
    watcher.lastLineIsCompletion = [this] { return LastLine() == CompleteEnglish; };
    EngineHostRelay::Instance().Attach(&watcher);
    const fs::path file = folder_.Path() / "firmware.hex";
    MakeFlashHex(file, 2048, 3);
    Open(file);
    form.tsSTMISP->btnStartSTM32ISP->click();
    ASSERT_TRUE(WaitForIdle());
    EngineHostRelay::Instance().Attach(&form);
    ASSERT_EQ(LastLine(), CompleteEnglish);

    const auto calls = watcher.Calls();
    const auto increment = std::find_if(calls.begin(), calls.end(),
                                        [](const auto& call) { return call.operation == "IncrementSerialNo"; });
    ASSERT_NE(increment, calls.end());
    EXPECT_TRUE(increment->onWindowThread);
    // The engine still names the mission, so no new command can start (and
    // stamp the same number) before the number has advanced.
    EXPECT_EQ(increment->mission, missions::StmProgram);
    // The number advanced before the completion line was written.
    EXPECT_FALSE(increment->lastLineIsCompletion);
    for (const auto& call : calls)
        EXPECT_TRUE(call.onWindowThread) << call.operation;
}

// --- Serial numbers and the serialisation library ---------------------------------------------

// stm32flash reads count bytes of the chip at address on its own.
Bytes ReadWithStm32flash(const std::string& port, std::uint32_t address, std::uint32_t count, const fs::path& file)
{
    // The range is given as a hex start and a decimal count, as stm32flash's -S option takes it.
    char range[32];
    std::snprintf(range, sizeof range, "0x%08X:%u", address, count);
    const ShellResult read =
        Shell("timeout 60 /usr/bin/stm32flash -m 8n1 -b 115200 -S " + std::string(range) + " -r " + file.string() + " " + port);
    EXPECT_EQ(read.status, 0) << read.output;
    // A failed read gives an empty result, so the byte comparison fails too.
    return read.status == 0 ? ReadFile(file) : Bytes();
}

TEST_F(ProgrammingPagesTest, ConsecutiveChipsGetConsecutiveSerialNumbersThatSurviveACrash)
{
    if (access("/usr/bin/stm32flash", X_OK) != 0)
        GTEST_SKIP() << "stm32flash is not installed";
    StartSimulator();
    auto& form = Build(true);
    const fs::path file = folder_.Path() / "firmware.hex";
    const Bytes data = MakeFlashHex(file, 2048, 9);
    Open(file);
    TfmSerialNo& serial = *form.fmSerialNo;
    serial.cbUseID->setChecked(true);
    serial.medAddress->setText(QStringLiteral("0x08000400"));
    serial.medLength->setText(QStringLiteral("4"));
    serial.medInit->setText(QStringLiteral("0x000000FE"));
    form.tsSTMISP->cbSTMExecAfterFlash->setChecked(false);

    // Four little-endian bytes at 0x08000400. 0xFE, then 0xFF, then 0x100 stored as 00 01 00 00.
    // next is the number the settings hold after each chip.
    const Bytes expected[] = {{0xFE, 0, 0, 0}, {0xFF, 0, 0, 0}, {0x00, 1, 0, 0}};
    const char* next[] = {"0x000000FF", "0x00000100", "0x00000101"};
    for (std::size_t chip = 0; chip < std::size(expected); ++chip) {
        form.tsSTMISP->btnStartSTM32ISP->click();
        ASSERT_TRUE(WaitForIdle());
        ASSERT_EQ(LastLine(), CompleteEnglish);
        EXPECT_EQ(ReadWithStm32flash(server_->SlavePath(), 0x08000400, 4, folder_.Path() / "serial.bin"), expected[chip])
            << "chip " << chip;
        EXPECT_TRUE(HasLine("ISP Ok,Auto Increment To:" + std::string(next[chip])));
        // The rest of the chip holds the file as it is.
        Bytes withNumber = data;
        // The number overwrites the file's bytes at offset 0x400, and everything else is the file
        // unchanged.
        std::copy(expected[chip].begin(), expected[chip].end(), withNumber.begin() + 0x400);
        const Bytes flash = ChipFlash();
        EXPECT_TRUE(std::equal(withNumber.begin(), withNumber.end(), flash.begin())) << "chip " << chip;

        // The next number is in the file already: a program that ends now,
        // however it ends, starts again from it.
        const TfmSerialNo restarted(options_.SettingsPath);
        EXPECT_EQ(restarted.medInit->text(), QString::fromLatin1(next[chip])) << "chip " << chip;
    }
}

// The window and a command line stamping from one settings file: the window
// takes each chip's number from the file as it stands then, and closing it
// never puts the file's number back.
TEST_F(ProgrammingPagesTest, TheWindowAndAnotherProcessNeverStampTheSameNumber)
{
    StartSimulator();
    auto& form = Build(true);
    const fs::path file = folder_.Path() / "firmware.hex";
    MakeFlashHex(file, 2048, 11);
    Open(file);
    TfmSerialNo& serial = *form.fmSerialNo;
    serial.cbUseID->setChecked(true);
    serial.medAddress->setText(QStringLiteral("0x08000400"));
    serial.medLength->setText(QStringLiteral("4"));
    serial.medInit->setText(QStringLiteral("0x100"));
    form.tsSTMISP->cbSTMExecAfterFlash->setChecked(false);
    const auto chipNumber = [this] {
        const Bytes flash = ChipFlash();
        // The stamped number, read little-endian from offset 0x400 of the chip's flash.
        return ReadU32LE(flash.data() + 0x400);
    };
    const auto fileNumber = [this] {
        // The next number as saved in the settings, or 0 when it cannot be read.
        return ReadSerialNumberText(ReadSerialNoSettings(PrivateProfile(options_.SettingsPath)).medInit).value_or(0);
    };
    // Another process takes numbers from the same file (under its lock).
    const auto otherTakes = [this] {
        auto other = std::make_unique<EngineFields>();
        // The image range contains the number's address, so TakeSerialNo accepts it.
        other->ImageBase = other->ImageStart = 0x08000000;
        other->ImageEnd = 0x08000FFF;
        TakeSerialNo(*other, options_.SettingsPath, 1);
    };

    form.tsSTMISP->btnStartSTM32ISP->click();
    ASSERT_TRUE(WaitForIdle());
    ASSERT_EQ(LastLine(), CompleteEnglish) << Memo();
    EXPECT_EQ(chipNumber(), 0x100u);
    EXPECT_EQ(fileNumber(), 0x101u);

    // Two numbers taken here move the file from 0x101 to 0x103, so the window must stamp 0x103 and
    // save 0x104.
    otherTakes();
    otherTakes();
    form.tsSTMISP->btnStartSTM32ISP->click();
    ASSERT_TRUE(WaitForIdle());
    ASSERT_EQ(LastLine(), CompleteEnglish) << Memo();
    EXPECT_EQ(chipNumber(), 0x103u) << "the window stamped a number another process had used";
    EXPECT_EQ(fileNumber(), 0x104u);

    // Takes 0x104, leaving 0x105. Closing the window must not write 0x104 back.
    otherTakes();
    form_->close();
    EXPECT_EQ(fileNumber(), 0x105u) << "closing the window put the number back";
}

// A raw binary lies at 0, where no STM32 has anything: refused before the
// chip is reset, with what a raw binary lacks and how to give it, in
// either language.
TEST_F(ProgrammingPagesTest, ARawBinaryAtZeroIsRefusedBeforeTheChipIsTouched)
{
    StartSimulator();
    auto& form = Build(true);
    const fs::path file = folder_.Path() / "firmware.bin";
    WriteFile(file, RandomBytes(512, 12));
    Open(file);
    const std::pair<QAction*, std::vector<std::string>> languages[] = {
        {form.N4,
         {"Program Space Must In either (0x08000000-0x0807FFFF) or (0x20000000-0x2000FFFF)",
          "A raw binary (.bin) carries no address: save the program as Intel HEX or S-record with its address (such "
          "as srec_cat app.bin -binary -offset 0x08000000 -o app.hex -intel), or write it with brimvo-cli write "
          "app.bin --address 0x08000000"}},
        {form.N5,
         {"程序文件不是0x8000000和0x20000000区域的",
          "二进制文件(.bin)不含地址：请把程序存为带地址的Intel HEX或S-record文件（例如 srec_cat app.bin -binary "
          "-offset 0x08000000 -o app.hex -intel），或用 brimvo-cli write app.bin --address 0x08000000 写入"}},
    };
    // In each language the start is refused with the two lines and no mission is started.
    for (const auto& [language, said] : languages) {
        language->trigger();
        form.memoResult->clear();
        form.tsSTMISP->btnStartSTM32ISP->click();
        EXPECT_FALSE(rscom1->IsBusy());
        EXPECT_EQ(Lines(), said);
    }
    form.N4->trigger();
    // The simulator is still waiting for sync, so the port was never used.
    EXPECT_EQ(server_->WithBootloader([](stm32sim::Bootloader& chip) { return chip.CurrentState(); }),
              stm32sim::Bootloader::State::WaitingForSync);

    // So is a serial number outside the image.
    const fs::path hex = folder_.Path() / "firmware.hex";
    MakeFlashHex(hex, 512, 13);
    Open(hex);
    form.fmSerialNo->cbUseID->setChecked(true);
    form.fmSerialNo->medAddress->setText(QStringLiteral("0x08001000"));
    // The number's address lies outside the 512-byte image at 0x08000000, and the start is refused
    // before the chip is reached.
    form.tsSTMISP->btnStartSTM32ISP->click();
    EXPECT_FALSE(rscom1->IsBusy());
    EXPECT_EQ(LastLine().rfind("AutoIncrement: the number at 0x08001000 (16 bytes) does not lie inside", 0), 0u)
        << Memo();
    EXPECT_EQ(server_->WithBootloader([](stm32sim::Bootloader& chip) { return chip.CurrentState(); }),
              stm32sim::Bootloader::State::WaitingForSync);
}

// A chip that never answers takes no number: nothing is stamped, the file
// is not moved on, and a stop during the connect loses none.
TEST_F(ProgrammingPagesTest, AFailedRunIssuesNoNumber)
{
    auto& form = BuildOnSilentPort();
    form.fmSerialNo->cbUseID->setChecked(true);
    form.fmSerialNo->medLength->setText(QStringLiteral("2"));
    form.tsSTMISP->btnStartSTM32ISP->click();
    // The connect is counting, which means the mission is past the point where a number could be
    // taken.
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("Connectting\\.\\.\\.[1-9][0-9]*, Received:.*"); }, 20000));
    EXPECT_FALSE(HasLine("AutoIncrement:.*")) << Memo();
    EXPECT_EQ(ReadSerialNoSettings(PrivateProfile(options_.SettingsPath)).medInit, "4");
    // A second press stops the connect.
    form.tsSTMISP->btnStartSTM32ISP->click();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(form.fmSerialNo->medInit->text(), QStringLiteral("4"));
    EXPECT_EQ(ReadSerialNoSettings(PrivateProfile(options_.SettingsPath)).medInit, "4");
    EXPECT_FALSE(HasLine("ISP Ok,Auto Increment To:.*"));
    EXPECT_FALSE(HasLine("AutoIncrement:.*")) << Memo();
}

// The library binds the image's first 16 bytes to the chip (XOR with its ID):
// each chip must get the file's bytes bound once, never the last chip's.
TEST_F(ProgrammingPagesTest, TheSerialisationLibraryChangesAFreshImageForEachChip)
{
    StartSimulator();
    auto& form = Build(true);
    const fs::path file = folder_.Path() / "firmware.hex";
    const Bytes data = MakeFlashHex(file, 1024, 11);
    Open(file);
    form.fmSerialization->cbEnableSerialization->setChecked(true);
    form.fmSerialization->SetLibraryPath(QString::fromLatin1(ANTICOPY_SAMPLE));
    const Bytes uid =
        server_->WithBootloader([](stm32sim::Bootloader& chip) { return chip.Memory().Peek(stm32sim::kUniqueIdAddress, 12); });
    // The expected flash: the first 12 bytes XORed with the ID, the next four with 0xFF, and the
    // rest as in the file.
    Bytes bound = data;
    for (std::size_t i = 0; i < 12; ++i)
        bound[i] ^= uid[i];
    for (std::size_t i = 12; i < 16; ++i)
        bound[i] ^= 0xFF;  // the four 0xFF bytes after the 96-bit ID

    for (int chip = 0; chip < 2; ++chip) {
        form.tsSTMISP->btnStartSTM32ISP->click();
        ASSERT_TRUE(WaitForIdle());
        ASSERT_EQ(LastLine(), CompleteEnglish);
        EXPECT_TRUE(HasLine("Invoke " + std::string(ANTICOPY_SAMPLE) + " todo AntiCopy Ok"));
        const Bytes flash = ChipFlash();
        EXPECT_TRUE(std::equal(bound.begin(), bound.end(), flash.begin())) << "chip " << chip;
        // The engine's image still holds the file's bytes, so the second chip is bound from the
        // file and not from the first chip's result.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), rscom1->FirmwareImage.begin())) << "chip " << chip;
    }
}

TEST_F(ProgrammingPagesTest, ASecondPressStopsTheConnectWhileTheWindowKeepsWorking)
{
    auto& form = BuildOnSilentPort();
    form.tsSTMISP->btnStartSTM32ISP->click();
    // The connect counts its attempts in its last line, rewritten in place.
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("Connectting\\.\\.\\.[1-9][0-9]*, Received:"); }, 20000));
    // The memo's line count once counting has started; later attempts must not add lines.
    const std::size_t count = Lines().size();
    // Waits for the count to reach at least 4, so several rewrites have happened.
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("Connectting\\.\\.\\.([4-9]|[1-9][0-9]+), Received:"); }, 20000));
    EXPECT_TRUE(rscom1->IsBusy());
    EXPECT_EQ(Lines().size(), count);
    // The window is not held up by the running mission (which goes on for
    // half a minute).
    bool served = false;
    // A zero-delay timer runs only if the window's event loop is free, which shows the mission is
    // not holding it.
    QTimer::singleShot(0, &form, [&served] { served = true; });
    EXPECT_TRUE(QTest::qWaitFor([&served] { return served; }, 10000));
    EXPECT_TRUE(rscom1->IsBusy());

    // A quiet button does nothing, a stop button stops the connect.
    form.tsNXPISP->btnLPCProgram->click();
    EXPECT_EQ(rscom1->StopFlag, 0);
    form.tsSTMISP->btnStartSTM32ISP->click();
    EXPECT_EQ(rscom1->StopFlag, 1);
    ASSERT_TRUE(WaitForIdle());
    const auto lines = Lines();
    // The stop adds exactly one line after the last counting line.
    ASSERT_EQ(lines.size(), count + 1);
    EXPECT_TRUE(lines[count - 1].starts_with("Connectting..."));
    EXPECT_EQ(lines[count], "Connecting ISP Stoped...");
}

// The window's thread deletes the engine while the engine waits for it in a
// report (the window, busy deleting, can never run it): the delete returns.
TEST_F(ProgrammingPagesTest, DeletingTheEngineOnTheWindowsThreadDuringAConnectReturns)
{
    BuildOnSilentPort().tsSTMISP->btnStartSTM32ISP->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("Connectting\\.\\.\\.[1-9][0-9]*, Received:"); }, 20000));
    // Held up here, the window leaves the engine waiting in its next report.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        // Fails the test if the delete does not return within 30 s, instead of hanging the whole
        // run.
        HangGuard guard(std::chrono::seconds(30), "deleting the engine on the window's thread");
        delete rscom1;
    }
    // The window's engine is gone: the window goes before it handles anything.
    form_.reset();
    // A new engine for TearDown and later tests. threadStarted_ is false because this engine has
    // no thread running.
    rscom1 = new rscom();
    threadStarted_ = false;
}

// A window that goes away while the engine waits for it in a report no
// longer holds the engine up.
TEST_F(ProgrammingPagesTest, AWindowThatGoesAwayNoLongerHoldsTheEngine)
{
    BuildOnSilentPort().tsSTMISP->btnStartSTM32ISP->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("Connectting\\.\\.\\.[1-9][0-9]*, Received:"); }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // With the window gone, the engine's waiting report has no one to serve it.
    form_.reset();
    rscom1->StopFlag = 1;
    // Without the window's thread serving anything, the connect ends.
    EXPECT_TRUE(rscom1->WaitUntilIdle(std::chrono::seconds(10)));
}

TEST_F(ProgrammingPagesTest, ContinuousProgrammingStartsTheNextChipOnceTheEngineIsIdle)
{
    StartSimulator();
    auto& form = Build(true);
    const fs::path file = folder_.Path() / "firmware.hex";
    const Bytes data = MakeFlashHex(file, 2048, 5);
    Open(file);
    form.tsSTMISP->cbUseRamIsp->setChecked(false);
    form.PageControl1->setCurrentIndex(1);

    // Writing this word starts a programming run once the engine is idle, and the run sets the
    // word back to 0.
    rscom1->AutoProgramWord = 0x55AA6699;
    ASSERT_TRUE(QTest::qWaitFor([this] { return LastLine() == CompleteEnglish; }, EngineTimeoutMs));
    EXPECT_EQ(rscom1->AutoProgramWord, 0u);
    ASSERT_TRUE(WaitForIdle());
    const Bytes flash = ChipFlash();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
}

// A chip whose RAM loader dies after GO goes silent. Continuous programming
// knows it again by its unique ID once a reset brings its boot loader back:
// it is never erased again, the prompt stays with the time waited (the
// failure's lines above it), and the operator's Stop ends the wait. Taken
// away and replaced, the next chip is programmed.
TEST_F(ProgrammingPagesTest, ContinuousProgrammingWaitsOutAChipGoneSilentUntilStopped)
{
    StartSimulator();
    // Counts the simulated chip's full erases, to show that the chip is never erased twice.
    const auto erases = [this] {
        return server_->WithBootloader([](stm32sim::Bootloader& chip) { return chip.Memory().FullErases(); });
    };
    // A stuck RAM byte inside the RAM loader makes the loader fail after GO, so the chip goes
    // silent.
    server_->WithBootloader(
        [](stm32sim::Bootloader& chip) { chip.Memory().SetStuckSramByte(stm32sim::kRamLoaderAddress + 0x40); });
    auto& form = Build(true);
    const fs::path file = folder_.Path() / "firmware.hex";
    const Bytes data = MakeFlashHex(file, 2048, 7);
    Open(file);
    form.PageControl1->setCurrentIndex(1);
    QTest::mouseClick(form.tsSTMISP->cbAutoProgram, Qt::LeftButton);
    ASSERT_TRUE(form.tsSTMISP->cbAutoProgram->isChecked());
    QTest::mouseClick(form.tsSTMISP->btnStartSTM32ISP, Qt::LeftButton);

    // The wait prompt counts seconds; 3 to 9 shows that the wait is under way.
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("Waited [3-9] s"); }, EngineTimeoutMs)) << Memo();
    EXPECT_TRUE(HasLine("This chip failed, please remove it and place a new chip")) << Memo();
    EXPECT_TRUE(HasLine("Error rised when init_connect,@[0-9]+ms")) << Memo();
    EXPECT_EQ(erases(), 1);

    // Pressing Start ISP again is the operator's Stop.
    QTest::mouseClick(form.tsSTMISP->btnStartSTM32ISP, Qt::LeftButton);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(LastLine(), "Stopped") << Memo();
    // Nothing else is started.
    QTest::qWait(500);
    EXPECT_FALSE(rscom1->IsBusy());
    EXPECT_EQ(erases(), 1);

    // Started again with the chip still there: still waited out.
    QTest::mouseClick(form.tsSTMISP->btnStartSTM32ISP, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("Waited [0-9]+ s"); }, EngineTimeoutMs)) << Memo();
    // Taking the chip away ends the wait, and the next round starts connecting.
    server_->TakeChipAway(true);
    // Gone: the next round is under way, connecting.
    ASSERT_TRUE(QTest::qWaitFor([this] { return LastLine().starts_with("Connectting..."); }, EngineTimeoutMs))
        << Memo();
    // A fresh boot loader stands for the new chip, which is then put in place.
    server_->WithBootloader([](stm32sim::Bootloader& chip) { chip = stm32sim::Bootloader(); });
    server_->TakeChipAway(false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("Please remove this programmed chip, and replace a new chip"); },
                                EngineTimeoutMs))
        << Memo();
    // The new chip holds the file.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), ChipFlash().begin()));
    EXPECT_EQ(erases(), 1);
    // Stops continuous programming, so that TearDown finds the engine idle.
    QTest::mouseClick(form.tsSTMISP->btnStartSTM32ISP, Qt::LeftButton);
    ASSERT_TRUE(WaitForIdle());
}

// The operator's Stop (Start ISP pressed again) ends a write at its next
// block: the rest of the image never reaches the chip.
TEST_F(ProgrammingPagesTest, StopEndsAWriteAtItsNextBlock)
{
    // Paced at 11 bits per byte, so the 40 KB write takes long enough to be stopped partway.
    StartSimulator({.pace = true, .bitsPerByte = 11});
    auto& form = Build(true);
    const fs::path file = folder_.Path() / "firmware.hex";
    const Bytes data = MakeFlashHex(file, 40 * 1024, 8);
    Open(file);
    form.PageControl1->setCurrentIndex(1);
    QTest::mouseClick(form.tsSTMISP->btnStartSTM32ISP, Qt::LeftButton);
    // The first progress line shows that the write has started.
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("[0-9]+KB Writed,[0-9]+%,@[0-9]+ms"); }, EngineTimeoutMs))
        << Memo();
    QTest::mouseClick(form.tsSTMISP->btnStartSTM32ISP, Qt::LeftButton);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(LastLine(), "Stopped") << Memo();
    const Bytes flash = ChipFlash();
    // The image's last KB was never written after the stop.
    EXPECT_TRUE(std::all_of(flash.begin() + 39 * 1024, flash.begin() + 40 * 1024, [](std::uint8_t b) { return b == 0xFF; }))
        << "written on after the stop";
}

TEST_F(ProgrammingPagesTest, ContinuousProgrammingOnlyStopsAnEngineThatStaysBusy)
{
    auto& form = BuildOnSilentPort();
    form.tsSTMISP->btnReadStm32Info->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return HasLine("Connectting\\.\\.\\.[0-9]+, Received:"); }, 20000));

    // While the read-info connect keeps the engine busy, the word makes the window stop it after
    // about a second rather than start a run.
    rscom1->AutoProgramWord = 0x55AA6699;
    // The wait for the engine (about a second) keeps the window at work:
    // the connect goes on counting meanwhile.
    // (A line being rewritten is briefly missing: look between rewrites.)
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return rscom1->AutoProgramWord == 0u && LastLine().starts_with("Connectting..."); }, 5000));
    const auto before = Lines();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(rscom1->AutoProgramWord, 0u);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), before.size() + 1);
    // The connect line was rewritten while the window waited, and the stop line was added after
    // it.
    EXPECT_NE(lines[before.size() - 1], before.back());
    EXPECT_EQ(lines.back(), "Connecting ISP Stoped...");
    // Nothing else was started.
    QTest::qWait(300);
    EXPECT_FALSE(rscom1->IsBusy());
}


// --- The LPC page -------------------------------------------------------------------------------

// The four LPC buttons against the simulated LPC2000 boot ROM: read, erase,
// program (with the vector checksum stamped) and the RAM test.
TEST_F(ProgrammingPagesTest, TheLpcButtonsRunTheirMissionsOnTheSimulatedChip)
{
    // A simulated LPC2138 boot ROM on a pseudo-terminal.
    lpc2000sim::IspPtyServer lpc(lpc2000sim::IspTarget(*lpc2000sim::FindPart("LPC2138")));
    lpc.Start();
    options_.ChosenPort = lpc.SlavePath().substr(5);  // after "/dev/"
    auto& form = Build(true);
    form.N4->trigger();
    const fs::path file = folder_.Path() / "lpc.hex";
    const Bytes data = RandomBytes(10000, 4);
    MakeWithSrecCat({{0, data}}, file, "-intel");
    Open(file);
    form.tsNXPISP->meOscFreq->setText(QStringLiteral("12000"));
    // Item 0 in both radio groups; those are the choices the erase and program runs below use.
    form.tsNXPISP->rgLpcEraseAllBlock->SetItemIndex(0);
    form.tsNXPISP->rgLpc1FC->SetItemIndex(0);
    // Zeros at 0x7C000, so the erase shows in those bytes turning to 0xFF.
    lpc.WithTarget([](lpc2000sim::IspTarget& chip) { chip.Poke(0x7C000, Bytes(4, 0)); });

    form.tsNXPISP->btnLPCReadChip->click();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(HasLine("ChipType: LPC2138"));
    EXPECT_EQ(LastLine(), CompleteEnglish) << Memo();

    form.tsNXPISP->btnLPCErase->click();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(LastLine(), CompleteEnglish) << Memo();
    EXPECT_EQ(lpc.WithTarget([](lpc2000sim::IspTarget& chip) { return chip.Peek(0x7C000, 4); }), Bytes(4, 0xFF));

    form.tsNXPISP->btnLPCProgram->click();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(LastLine(), CompleteEnglish) << Memo();
    EXPECT_TRUE(HasLine("DownLoad Comelete @12KB [0-9]+S"));
    Bytes flash = lpc.WithTarget([&](lpc2000sim::IspTarget& chip) { return chip.Peek(0, 10000); });
    // Bytes 0x14 to 0x17 are skipped, because they hold the stamped vector checksum instead of the
    // file's bytes.
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 0x14, data.begin()));
    EXPECT_TRUE(std::equal(flash.begin() + 0x18, flash.end(), data.begin() + 0x18));

    form.findChild<QPushButton*>(QStringLiteral("btnTestRamIsp"))->click();
    ASSERT_TRUE(WaitForIdle());
    // 1073743104 is 0x40000500, the address the simulator saw in GO.
    EXPECT_TRUE(HasLine("Go Ok:G 1073743104 A"));
    EXPECT_EQ(lpc.WithTarget([](lpc2000sim::IspTarget& chip) { return chip.GoAddress(); }), 0x40000500u);
    lpc.Stop();
}

// A port that does not open: the LPC page tells why at once, as the STM
// pages do, and tries no connect on it (which would time out after about
// 10 s). A port the user may not open is shown for the engine's missions
// (run as another user) in the engine's tests.
TEST_F(ProgrammingPagesTest, TheLpcPageTellsAtOnceWhyItsPortDidNotOpen)
{
    PtyPair held;
    TermiosSerialPort holder;
    // An open TermiosSerialPort on the held slave is what makes that port in use.
    ASSERT_TRUE(holder.Open(held.SlavePath()));
    struct Case {
        std::string port;
        std::string cause;
    };
    const Case cases[] = {
        {"ttyUSB97", "/dev/ttyUSB97: no such device."},
        {held.SlaveName(), held.SlavePath() + " is in use by another program."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        options_.ChosenPort = c.port;
        // The old window goes first, so that the new one is built with this case's port.
        form_.reset();
        // The engine thread is started only on the first pass; later passes reuse it.
        auto& form = Build(!threadStarted_);
        ASSERT_EQ(form.ChosenPortName, c.port);
        form.PageControl1->setCurrentWidget(form.tsNXPISP);
        form.tsNXPISP->btnLPCReadChip->click();
        const std::vector<std::string> expected{"Error Open" + c.port + ". No This comport Or In using!", c.cause,
                                                "Error!!!Operation Failed"};
        // The three lines arrive within a second: no connect was tried on either port.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Lines() == expected; }, 1000)) << Memo();
        EXPECT_TRUE(WaitForIdle());
    }
}

}  // namespace
}  // namespace brimvo
