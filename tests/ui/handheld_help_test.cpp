// The main window's device popup, advanced popup, About and DB9 boxes, the
// handheld's manual, the password dialog, and the firmware update and
// passwords through the window against a FUSE-served simulated handheld.

#include "DeviceTree.h"
#include "FuseServer.h"
#include "Handheld.h"
#include "HandheldCommands.h"
#include "HandheldPage.h"
#include "LoaderManual.h"
#include "LpcIspPage.h"
#include "Stm32IspPage.h"
#include "TAboutBox.h"
#include "TDB9HelpBox.h"
#include "TVadokispForm.h"
#include "TfmGetPassword.h"
#include "UpdateFiles.h"
#include "UpdateSlots.h"
#include "rscom.h"

#include "TestFiles.h"
#include "WaitFor.h"
#include "file_dialogs.h"
#include "idle_host.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <optional>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempFolder;

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// Runs action once the next modal dialog has started.
void WhenModal(std::function<void()> action)
{
    // A zero-delay timer on qApp runs only when an event loop next spins; the caller then opens a
    // modal dialog whose exec() loop is the first to spin, so action runs inside it and can
    // inspect or close the dialog.
    QTimer::singleShot(0, qApp, std::move(action));
}

class HandheldHelpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The platform must be chosen before the QApplication is built; offscreen lets windows be
        // shown and measured without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because QApplication keeps referring to argc and argv for as long as it lives,
        // past this function's return.
        static int argc = 1;
        static char name[] = "brimvo_handheld_help_test";
        static char* argv[] = {name, nullptr};
        // The derived fixture inherits this suite setup, so it runs once per suite; the guard
        // keeps the process at a single QApplication.
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
        // rscom1 is a process-wide global shared by every window the tests build, so it is made
        // only once.
        if (rscom1 == nullptr) {
            rscom1 = new rscom();
            static test::IdleHost idleHost;  // outlives every engine the windows delete
            rscom1->SetHost(&idleHost);
        }
    }

    void SetUp() override
    {
        // A private sysfs, dev and proc tree under the temporary folder, so port and disk
        // discovery see only what each test puts there.
        fs::create_directories(folder_.Path() / "sys/class/tty");
        fs::create_directories(folder_.Path() / "dev");
        fs::create_directories(folder_.Path() / "proc");
        // Settings go to a file in the temporary folder, which tests read back or delete to
        // control what the next window loads.
        options_.SettingsPath = (folder_.Path() / "brimvoConfig.ini").string();
        options_.SystemLanguage = 1;
        options_.PortSources.SysfsRoot = (folder_.Path() / "sys").string();
        options_.PortSources.UseUdev = false;
        options_.ProbeRoots = {(folder_.Path() / "dev").string(), (folder_.Path() / "proc").string()};
        // The block and disks folders named here are the ones WindowWithHandheld fills with the
        // simulated handheld's entry and mount.
        options_.HandheldDisks = {(folder_.Path() / "block").string(), (folder_.Path() / "disks").string(), true};
    }

    std::unique_ptr<TVadokispForm> Build() { return std::make_unique<TVadokispForm>(options_); }

    // Waits (bounded) for the handheld page's operation to end.
    static bool Finished(TVadokispForm& form)
    {
        // Pumping events on each poll lets the worker's queued results reach the window; false
        // after 60 seconds lets the caller fail instead of hanging.
        return testsupport::WaitFor(
            [&form] {
                QApplication::processEvents();
                return !form.handheldPage->Busy();
            },
            std::chrono::seconds(60));
    }

    static void TriggerUpdateItem(TVadokispForm& form, const char* name)
    {
        // Items are found by object name anywhere below the update popup, not by their visible
        // text.
        form.handheldPage->PopupMenuUpdate->findChild<QAction*>(QString::fromLatin1(name))->trigger();
    }

    std::vector<std::string> ResultLines(const TVadokispForm& form) const
    {
        std::vector<std::string> lines;
        // SkipEmptyParts drops blank lines, so a list that starts with a newline still has its
        // first text line at index 0.
        for (const QString& line : form.memoResult->toPlainText().split('\n', Qt::SkipEmptyParts))
            lines.push_back(line.toStdString());
        return lines;
    }

    TempFolder folder_;
    MainFormOptions options_;
};

TEST_F(HandheldHelpTest, EveryDeviceItemFillsTheDeviceTypeWhichIsKeptAtClose)
{
    auto form = Build();
    int shown = 0;
    for (const DeviceGroup& group : DeviceMenuGroups()) {
        for (const DeviceLeaf& leaf : group.Leaves) {
            // The name is built from data and size together, so it needs no terminating null.
            const QString name = QString::fromLatin1(leaf.Name.data(), static_cast<qsizetype>(leaf.Name.size()));
            auto* item = form->handheldPage->PopupMenuSelectDevice->findChild<QAction*>(name);
            ASSERT_NE(item, nullptr) << leaf.Name;
            EXPECT_EQ(name, item->text());
            EXPECT_EQ(leaf.Shown == Visibility::Shown, item->isVisible()) << leaf.Name;
            // Its place in the menu is the group's path.
            const auto* menu = qobject_cast<QMenu*>(item->parent());
            ASSERT_NE(menu, nullptr);
            // A suffix match, because the menu's object name is only the last part of the group's
            // path.
            EXPECT_TRUE(group.Path.ends_with(menu->objectName().toStdString())) << leaf.Name;
            item->trigger();
            // ASSERT stops at the first item whose trigger does not fill the device type, rather
            // than cascading failures through the rest.
            ASSERT_EQ(name, form->handheldPage->edDeviceType->text());
            // Counts the items marked visible, whether or not their menu is open.
            shown += item->isVisible() ? 1 : 0;
        }
    }
    EXPECT_EQ(451, shown);

    // The empty item at the end of P89LPC95x does nothing.
    auto* p89lpc95x = form->handheldPage->PopupMenuSelectDevice->findChild<QMenu*>(QStringLiteral("P89LPC95x"));
    ASSERT_NE(p89lpc95x, nullptr);
    QAction* empty = p89lpc95x->actions().back();
    EXPECT_TRUE(empty->text().isEmpty());
    // Setting a known type first makes the empty item's lack of effect observable.
    form->findChild<QAction*>(QStringLiteral("STM32F103C8"))->trigger();
    empty->trigger();
    EXPECT_EQ(QStringLiteral("STM32F103C8"), form->handheldPage->edDeviceType->text());

    // Closing the window writes the settings file that the next line reads.
    form->close();
    EXPECT_NE(ReadText(options_.SettingsPath).find("edDeviceType=STM32F103C8"), std::string::npos);
}

TEST_F(HandheldHelpTest, PopupsOpenAtTheTopRightCornerOfTheirButton)
{
    auto form = Build();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto expectAt = [](QMenu* popup, QPushButton* button) {
        EXPECT_TRUE(popup->isVisible()) << popup->objectName().toStdString();
        // The popup's top-left corner must sit at the button's top-right corner in screen
        // coordinates.
        EXPECT_EQ(button->mapToGlobal(button->rect().topRight()), popup->pos()) << popup->objectName().toStdString();
        // Hidden again so the next click opens a fresh popup.
        popup->hide();
    };
    form->handheldPage->bitbtnSelectDevice->click();
    expectAt(form->handheldPage->PopupMenuSelectDevice, form->handheldPage->bitbtnSelectDevice);
    form->handheldPage->bitbtnUpdateFirmware->click();
    expectAt(form->handheldPage->PopupMenuUpdate, form->handheldPage->bitbtnUpdateFirmware);
    form->handheldPage->btnAdvance->click();
    expectAt(form->PopupMenuAdvance, form->handheldPage->btnAdvance);
    // The LPC page's button opens it where the handheld page's button is.
    form->PageControl1->setCurrentWidget(form->tsNXPISP);
    // Lets the page switch take effect before its button is clicked.
    QApplication::processEvents();
    form->tsNXPISP->btnSetting->click();
    // Still compared with the handheld page's button, though the LPC page's own button was
    // clicked.
    expectAt(form->PopupMenuAdvance, form->handheldPage->btnAdvance);
    form->PageControl1->setCurrentWidget(form->tsSTMISP);
    QApplication::processEvents();
    form->tsSTMISP->btnSettingGuide->click();
    expectAt(form->PopupMenuAdvance, form->tsSTMISP->btnSettingGuide);
    form->close();
}

TEST_F(HandheldHelpTest, AboutIsModalAndDb9IsNotInBothLanguages)
{
    for (const int language : {0, 1}) {
        options_.SystemLanguage = language;
        // Without the previous iteration's settings file, the language comes from options_ alone.
        fs::remove(options_.SettingsPath);
        auto form = Build();
        ASSERT_EQ(language, form->LanguageIndex);
        std::optional<int> result;
        bool wasModal = false;
        // Queued before the trigger, because triggering N10 blocks in the About box's exec() until
        // this lambda clicks OK.
        WhenModal([&] {
            wasModal = QApplication::activeModalWidget() == form->AboutBox;
            EXPECT_EQ(QStringLiteral("About:"), form->AboutBox->windowTitle());
            EXPECT_EQ(QStringLiteral("Version,See the Windows Title"), form->AboutBox->Version->text());
            EXPECT_FALSE(form->AboutBox->Comments->pixmap().isNull());
            form->AboutBox->OKButton->click();
        });
        // result stays empty if finished is never emitted, and value_or(-1) then fails the check
        // against Accepted (1).
        QObject::connect(form->AboutBox, &QDialog::finished, form.get(), [&](int r) { result = r; });
        form->N10->trigger();
        EXPECT_TRUE(wasModal);
        EXPECT_EQ(1, result.value_or(-1));

        // The DB9 box is not modal, so trigger returns at once with the box still showing.
        form->DB91->trigger();
        TDB9HelpBox* box = form->DB9HelpBox;
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(QStringLiteral("DB9 Serial Port:"), box->windowTitle());
        EXPECT_EQ(QStringLiteral("Ok"), box->OKButton->text());
        box->OKButton->click();
        EXPECT_FALSE(box->isVisible());
        // Triggering again shows the same box object rather than a new one.
        form->DB91->trigger();
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box, form->DB9HelpBox);
        form->close();
    }
}

TEST_F(HandheldHelpTest, TheManualIsOpenedOnlyWhenTheProgramCarriesIt)
{
    std::vector<QUrl> opened;
    // Records the URL and reports success, so no viewer is launched.
    const auto open = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    // With this source nothing is opened and no copy is written into the folder.
    OpenLoaderManual(LoaderManualResource, QString::fromStdString(folder_.Path().string()), open);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(fs::exists(folder_.Path() / "FlashLoaderManual.pdf"));

    // A readable source file is copied to FlashLoaderManual.pdf in the target folder and only that
    // copy's URL is opened.
    testsupport::WriteFile(folder_.Path() / "manual", std::string_view("%PDF-1.4 manual"));
    OpenLoaderManual(QString::fromStdString((folder_.Path() / "manual").string()),
                     QString::fromStdString(folder_.Path().string()), open);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ((folder_.Path() / "FlashLoaderManual.pdf").string(), opened[0].toLocalFile().toStdString());
    EXPECT_EQ("%PDF-1.4 manual", ReadText(folder_.Path() / "FlashLoaderManual.pdf"));
}

TEST_F(HandheldHelpTest, PasswordDialogTakesOnlyTheSameTextTwiceAndShowsItOnlyWhenAsked)
{
    TfmGetPassword dialog;
    dialog.Language = 1;
    dialog.show();
    EXPECT_EQ(QStringLiteral("Setting password"), dialog.windowTitle());
    EXPECT_EQ(QStringLiteral("Input password:"), dialog.lbInputPwd->text());
    EXPECT_EQ(QStringLiteral("Hide Password"), dialog.cbShowPwd->text());
    EXPECT_EQ(QLineEdit::Password, dialog.meInputPwd->echoMode());

    dialog.meInputPwd->setText(QStringLiteral("abc"));
    // The hex label stays empty while the password is hidden.
    EXPECT_TRUE(dialog.lbHex->text().isEmpty()) << "shown while hidden";
    dialog.meRepeatPwd->setText(QStringLiteral("abd"));
    // The two entries differ, so OK keeps the dialog open and clears both fields.
    dialog.btnOk->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.meInputPwd->text().isEmpty());
    EXPECT_TRUE(dialog.meRepeatPwd->text().isEmpty());
    // Two empty entries match yet are still refused.
    dialog.btnOk->click();  // empty twice
    EXPECT_TRUE(dialog.isVisible());

    // Checking the box shows the text; the box's label then reads "Show Password".
    dialog.cbShowPwd->click();
    EXPECT_EQ(QLineEdit::Normal, dialog.meInputPwd->echoMode());
    EXPECT_EQ(QStringLiteral("Show Password"), dialog.cbShowPwd->text());
    dialog.meInputPwd->setText(Q("a密"));
    // One byte becomes two hex digits: 'a' gives 61 and 密 gives the two bytes C3 DC, the same
    // bytes stored in Password below.
    EXPECT_EQ(QStringLiteral("61C3DC"), dialog.lbHex->text());
    dialog.meRepeatPwd->setText(Q("a密"));
    dialog.btnOk->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_EQ("a\xC3\xDC", dialog.Password);
    // Accepting clears the fields and the hex label, leaving the entry only in Password.
    EXPECT_TRUE(dialog.meInputPwd->text().isEmpty());
    EXPECT_TRUE(dialog.lbHex->text().isEmpty());

    // Shown again: hidden once more, in Chinese with the caller's subject.
    dialog.Language = 0;
    dialog.Subject = "ISP代码加密口令";
    dialog.show();
    // Showing the dialog again unchecks the box, so the entry is hidden by default each time.
    EXPECT_FALSE(dialog.cbShowPwd->isChecked());
    EXPECT_EQ(QLineEdit::Password, dialog.meInputPwd->echoMode());
    // The caller's Subject is built into the title and labels in place of the default wording.
    EXPECT_EQ(Q("设置ISP代码加密口令"), dialog.windowTitle());
    EXPECT_EQ(Q("重复ISP代码加密口令:"), dialog.lbRepeatPwd->text());
    EXPECT_EQ(Q("确认"), dialog.btnOk->text());
    EXPECT_EQ(Q("不显示密码"), dialog.cbShowPwd->text());
    dialog.meInputPwd->setText(QStringLiteral("left behind"));
    dialog.btnCancel->click();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    // Cancelling clears the typed text too, not only accepting.
    EXPECT_TRUE(dialog.meInputPwd->text().isEmpty()) << "a cancelled entry stays in the dialog";
}

// The dialog opens wide enough for a whole password and keeps its size
// while one is typed, shown or not; the digits come 40 to a line.
TEST_F(HandheldHelpTest, PasswordDialogHasAFixedReadableLayout)
{
    TfmGetPassword dialog;
    dialog.Language = 1;
    dialog.show();
    QApplication::processEvents();
    // The width of twenty mixed characters is the minimum each entry field must have.
    const int twentyCharacters = dialog.meInputPwd->fontMetrics().horizontalAdvance(QStringLiteral("0123456789abcdefABCD"));
    EXPECT_GE(dialog.meInputPwd->width(), twentyCharacters);
    EXPECT_EQ(dialog.meInputPwd->width(), dialog.meRepeatPwd->width());
    const QSize opened = dialog.size();

    dialog.cbShowPwd->click();
    // Sixty characters of four digits each reach 240 hex digits; the dialog must keep its opening
    // size throughout.
    for (int n = 1; n <= 60; ++n) {
        dialog.meInputPwd->setText(QString(n, QChar(0x5BC6)));  // 密: four hex digits each
        QApplication::processEvents();
        ASSERT_EQ(opened, dialog.size()) << n << " characters";
    }
    // The whole entry, four lines in view and the rest scrolled to.
    const QStringList lines = dialog.lbHex->text().split(QLatin1Char('\n'));
    // 240 digits at 40 to a line gives exactly 6 lines.
    ASSERT_EQ(6, lines.size());
    for (const QString& line : lines)
        EXPECT_EQ(QString(10, QLatin1Char('0')).replace(QLatin1String("0"), QLatin1String("C3DC")), line);
    EXPECT_GE(dialog.width(), dialog.lbHex->fontMetrics().horizontalAdvance(lines.front()));
    // The label holds all six lines, while its scroll view shows fewer, so the vertical scroll bar
    // gets a range.
    EXPECT_GE(dialog.lbHex->height(), 6 * dialog.lbHex->fontMetrics().lineSpacing());
    EXPECT_GT(dialog.HexView->verticalScrollBar()->maximum(), 0);
    dialog.reject();
}

TEST_F(HandheldHelpTest, TheHandheldFileDialogsTitlesAndFiltersInBothLanguages)
{
    struct Case {
        int language;
        bool update;  // the firmware file, else the program to download
        const char* title;
        const char* filter;
    };
    const Case cases[] = {
        {0, false, "选择要下载到手持机的文件",
         "文件格式hex、a79、sim、msp430txt、s19、bin、ppf、pcf (*.[hH][eE][xX] *.[aA]79 *.[sS][iI][mM] "
         "*.[tT][xX][tT] *.[sS]19 *.[bB][iI][nN] *.[pP][pP][fF] *.[pP][cC][fF])"},
        {1, false, "Select Program File To DownLoad to Pocklar",
         "File format:hex,a79,sim,msp430txt,s19,bin,ppf,pcf (*.[hH][eE][xX] *.[aA]79 *.[sS][iI][mM] "
         "*.[tT][xX][tT] *.[sS]19 *.[bB][iI][nN] *.[pP][pP][fF] *.[pP][cC][fF])"},
        {0, true, "选择手持机要升级的程序文件", "文件格式vkp (*.[vV][kK][pP])"},
        {1, true, "Select Program File To Update Pocklar", "File format:vkp (*.[vV][kK][pP])"},
    };
    auto form = Build();
    HandheldPage& page = *form->handheldPage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        (c.language == 0 ? form->N5 : form->N4)->trigger();
        // Rejecting od1 as soon as it is modal makes each choice a cancel.
        WhenModal([&] { static_cast<QDialog*>(form->od1)->reject(); });
        if (c.update) {
            // A cancelled choice of the update file returns false.
            EXPECT_FALSE(form->handheldCommands->ChooseUpdateFile());
        } else {
            // Pending operation 1 asks for a program file to download; cancelling it leaves no
            // operation running.
            page.PendingSlotOperation = 1;
            page.RunSlotOperation();
            EXPECT_FALSE(page.Busy());
        }
        // Title and filter are read after the dialog closed, since od1 keeps them.
        EXPECT_EQ(Q(c.title), form->od1->windowTitle());
        EXPECT_EQ(QStringList{Q(c.filter)}, form->od1->nameFilters());
    }
    form->close();
}

class WindowWithHandheld : public HandheldHelpTest {
protected:
    void SetUp() override
    {
        HandheldHelpTest::SetUp();
        // GTEST_SKIP returns from SetUp, so no server is started when FUSE is unavailable.
        if (!handheldsim::FuseAvailable())
            GTEST_SKIP() << "/dev/fuse is missing: the FUSE-served handheld cannot be mounted here";
        fs::create_directories(folder_.Path() / "disks");
        // Serves the simulated handheld as the disk "sdb" inside the disks folder the window
        // searches.
        server.emplace(folder_.Path() / "disks", handheldsim::FuseServer::Files{{"sdb", &handheld}});
        // The matching block entry with the handheld's size is what makes the window take sdb as a
        // handheld.
        handheldsim::WriteSysBlockEntry(folder_.Path() / "block", "sdb", true, handheld.DiskSize());
    }

    void TypePassword(TVadokispForm& form, const char* password)
    {
        // password points to a string literal, so capturing the pointer is enough; the fields are
        // filled once the password dialog runs modally.
        WhenModal([&form, password] {
            form.fmGetPassword->meInputPwd->setText(Q(password));
            form.fmGetPassword->meRepeatPwd->setText(Q(password));
            form.fmGetPassword->btnOk->click();
        });
    }

    handheldsim::Handheld handheld;
    std::optional<handheldsim::FuseServer> server;
};

TEST_F(WindowWithHandheld, PasswordItemsReachTheHandheldAndVeriIsKept)
{
    auto form = Build();
    auto item = [&](const char* name) { return form->PopupMenuAdvance->findChild<QAction*>(Q(name)); };
    // Queued before the trigger, because the item opens the password dialog modally and waits for
    // it.
    TypePassword(*form, "1pocket");
    item("menuSetAuthorInfo")->trigger();
    ASSERT_TRUE(Finished(*form));
    EXPECT_EQ("1pocket", handheld.Password("VERI"));
    EXPECT_EQ("1pocket", form->IspCodeProtectPwd);
    EXPECT_TRUE(form->fmGetPassword->Password.empty());
    EXPECT_EQ("ISP Code Protect Pwd Download to RV417 Ok!!!", ResultLines(*form).back());
    EXPECT_EQ("ISP Code Protect Pwd", form->fmGetPassword->Subject);

    // Entering "NO" leaves the window's kept ISP password empty.
    TypePassword(*form, "NO");
    item("menuSetAuthorInfo")->trigger();
    ASSERT_TRUE(Finished(*form));
    EXPECT_EQ("", form->IspCodeProtectPwd);
    TypePassword(*form, "deco");
    item("menuSetDecodePwd")->trigger();
    ASSERT_TRUE(Finished(*form));
    TypePassword(*form, "acce");
    item("menuSetAccessPwd")->trigger();
    ASSERT_TRUE(Finished(*form));
    EXPECT_EQ("deco", handheld.Password("DECO"));
    EXPECT_EQ("acce", handheld.Password("ACCE"));
    // Nothing of a password is shown.
    for (const std::string& line : ResultLines(*form))
        for (const char* secret : {"1pocket", "deco", "acce"})
            EXPECT_EQ(std::string::npos, line.find(secret)) << line;

    // With the dialog cancelled, no operation starts and the result list is left as it was.
    WhenModal([&] { form->fmGetPassword->btnCancel->click(); });
    const auto before = ResultLines(*form);
    item("menuSetAccessPwd")->trigger();
    EXPECT_FALSE(form->handheldPage->Busy());
    EXPECT_EQ(before, ResultLines(*form));
    form->close();
}

TEST_F(WindowWithHandheld, SlotItemsWriteTheChosenFileIntoTheUpdateSlot)
{
    auto form = Build();
    const auto parts = handheldtest::MakeVkp(3333, 8);
    const std::string path = folder_.File("loader.vkp");
    handheldtest::WriteVkp(path, parts);
    // Each time od1 opens while answer lives, it chooses path.
    test::FileDialogAnswer answer(form->od1, path);
    TriggerUpdateItem(*form, "menuSlot5");
    // Then the handheld's slots are listed again, below the lines that tell
    // how to finish the update.
    ASSERT_TRUE(Finished(*form));
    EXPECT_EQ(1, answer.Opened());
    std::string why;
    // Slot index 4, because the fifth slot in the menu is counted from zero.
    const auto found = handheldsim::FirmwareInUpdateSlot(handheld, 4, why);
    ASSERT_TRUE(found) << why;
    EXPECT_EQ(parts.code, found->Code);
    const auto lines = ResultLines(*form);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ("File:" + path + "Download To Slot5Ok!!!", lines[1]);
    EXPECT_EQ("Please turn the flash loader off,then turn on with hold the key '8', enter BIOS in flash loader. "
              "Select Update System",
              lines[2]);
    // The listing of slots starts after the separator, below the two update lines.
    EXPECT_EQ(SlotListSeparator, lines[3]);
    EXPECT_EQ("ProductType:Uni417", lines[4]);

    TriggerUpdateItem(*form, "menuEnUpdateDriverDisk");
    ASSERT_TRUE(Finished(*form));
    EXPECT_TRUE(handheld.DriveMarker());
    EXPECT_EQ("Ok,The write protect of RV417DRV disk is disable now....", ResultLines(*form).back());
    form->close();
}

// A refused file ends with its reason; no listing follows to hide it. A
// name the update does not take says so in either language; a cancelled
// choice changes nothing.
TEST_F(WindowWithHandheld, ARefusedUpdateFileLeavesItsReasonInTheList)
{
    auto form = Build();
    const std::string bad = folder_.File("bad.vkp");
    // 600 bytes of 0x11 with a .vkp name, so the content check is what refuses it.
    testsupport::WriteFile(bad, testsupport::Bytes(600, 0x11));
    const std::string upper = folder_.File("LOADER.VKP");
    handheldtest::WriteVkp(upper, handheldtest::MakeVkp(3333, 8));
    const std::string other = folder_.File("loader.bin");
    handheldtest::WriteVkp(other, handheldtest::MakeVkp(3333, 8));
    struct Case {
        QAction* language;
        std::string file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {form->N4, bad, {"File To Download:" + bad, "Update file refused, nothing written:not an update file for the Pocklar"}},
        {form->N4, upper, {"An update file needs a lower-case extension (.vkp):" + upper}},
        {form->N5, upper, {"升级文件的扩展名须为小写(.vkp):" + upper}},
        {form->N4, other, {"An update file is a .vkp file:" + other}},
        {form->N5, other, {"升级文件须为.vkp文件:" + other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        c.language->trigger();
        // A line written before the update must be gone afterwards, since the expected list holds
        // only the case's lines.
        form->AddResultLine("earlier");
        test::FileDialogAnswer answer(form->od1, c.file);
        TriggerUpdateItem(*form, "menuSlot2");
        ASSERT_TRUE(Finished(*form));
        EXPECT_EQ(1, answer.Opened());
        EXPECT_EQ(c.lines, ResultLines(*form));
    }
    std::string why;
    // Slot2 is index 1, and none of the refused files reached it.
    EXPECT_FALSE(handheldsim::FirmwareInUpdateSlot(handheld, 1, why));

    // A cancelled choice must not reach the handheld: its raw write count stays the same.
    const int writes = handheld.RawWrites();
    test::FileDialogAnswer cancel(form->od1, std::nullopt);
    const auto before = ResultLines(*form);
    TriggerUpdateItem(*form, "menuSlot2");
    ASSERT_TRUE(Finished(*form));
    EXPECT_EQ(1, cancel.Opened());
    EXPECT_EQ(before, ResultLines(*form));
    EXPECT_EQ(writes, handheld.RawWrites());
    form->close();
}

// Without a handheld the update says so and asks for no file.
TEST_F(HandheldHelpTest, NoHandheldIsReportedBeforeAnyUpdateFileIsAskedFor)
{
    options_.SystemLanguage = 0;
    auto form = Build();
    // The answer is ready, yet no handheld is served in this fixture, so the dialog should never
    // open.
    test::FileDialogAnswer answer(form->od1, folder_.File("never.vkp"));
    TriggerUpdateItem(*form, "menuSlot1");
    ASSERT_TRUE(Finished(*form));
    EXPECT_EQ(0, answer.Opened());
    // Language 0 gives the Chinese message both in the loader name field and as the only result
    // line.
    EXPECT_EQ(Q("未找到手持机"), form->handheldPage->edLoaderName->text());
    EXPECT_EQ(std::vector<std::string>{"未找到手持机"}, ResultLines(*form));
    form->close();
}

}  // namespace
}  // namespace brimvo
