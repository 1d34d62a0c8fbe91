// The main window on Qt's offscreen platform (with screens of several
// sizes): settings file, language switch, port and baud menus, hot keys,
// geometry and error handling.

#include "AppMessageBox.h"
#include "HandheldPage.h"
#include "LanguageTexts.h"
#include "LpcIspPage.h"
#include "PortMenu.h"
#include "RadioGroup.h"
#include "Stm32IapPage.h"
#include "Stm32IspPage.h"
#include "TVadokispForm.h"
#include "TfmPocklarFile.h"
#include "TfmProgCount.h"
#include "TfmSerialNo.h"
#include "TfmSerialization.h"
#include "rscom.h"

#include "PtyPair.h"
#include "TestFiles.h"
#include "idle_host.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cmath>
#include <map>
#include <memory>
#include <regex>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using testsupport::PtyPair;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteFile;

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

std::vector<std::string> boxTexts;

class MainFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No display is needed, nor used when there is one. The first screen
        // is the platform's usual one; the others, side by side to its right,
        // are for first starts on screens of other sizes.
        static const TempFolder platformFolder;
        const fs::path screens = platformFolder.Path() / "screens.json";
        std::string list;
        int x = 0;
        for (const QSize size : {QSize(800, 800), WideScreen, QSize(760, 560), QSize(800, 600), QSize(1024, 768)}) {
            list += std::string(list.empty() ? "" : ",") + "{\"name\":\"" + std::to_string(size.width()) + "x"
                    + std::to_string(size.height()) + "\",\"x\":" + std::to_string(x) + ",\"y\":0,\"width\":"
                    + std::to_string(size.width()) + ",\"height\":" + std::to_string(size.height())
                    + ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}";
            x += size.width();
        }
        WriteFile(screens, "{\"screens\":[" + list + "]}");
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
        static int argc = 1;
        static char name[] = "brimvo_main_form_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
        if (rscom1 == nullptr) {
            rscom1 = new rscom();
            static test::IdleHost idleHost;  // outlives every engine the windows delete
            rscom1->SetHost(&idleHost);
        }
        SetAppMessageBoxHandler([](const std::string& text, const std::string&, unsigned) {
            boxTexts.push_back(text);
            return IDOK;
        });
    }

    void SetUp() override
    {
        boxTexts.clear();
        rscom1->PortName = "Com0";
        rscom1->LpcBaud = 0;
        rscom1->FirmwareImage.fill(0);
        fs::create_directories(folder_.Path() / "sys/class/tty");
        fs::create_directories(folder_.Path() / "dev");
        fs::create_directory_symlink("/dev/pts", folder_.Path() / "dev/pts");
        fs::create_directories(folder_.Path() / "proc");
        options_.SettingsPath = (folder_.Path() / "brimvoConfig.ini").string();
        options_.SystemLanguage = 1;
        options_.PortSources.SysfsRoot = (folder_.Path() / "sys").string();
        options_.PortSources.UseUdev = false;
        options_.ProbeRoots = {(folder_.Path() / "dev").string(), (folder_.Path() / "proc").string()};
    }

    void TearDown() override
    {
        if (rscom1->IsBusy())
            rscom1->RunPendingMission();
    }

    // A USB adapter in the fake sysfs whose device node stands in as
    // /dev/null (free: the fake /proc shows nobody holding it).
    void AddUsbPort(const std::string& name, const std::string& product)
    {
        const fs::path usb = folder_.Path() / "sys/devices/usb1" / name;
        fs::create_directories(usb / "port" / "tty");
        WriteFile(usb / "product", product + "\n");
        fs::create_directory_symlink(usb / "port", usb / "port/tty/device");
        fs::create_directory_symlink(usb / "port/tty", folder_.Path() / "sys/class/tty" / name);
        fs::create_symlink("/dev/null", folder_.Path() / "dev" / name);
    }

    void RemoveUsbPort(const std::string& name) { fs::remove(folder_.Path() / "sys/class/tty" / name); }

    std::unique_ptr<TVadokispForm> Build() { return std::make_unique<TVadokispForm>(options_); }

    static constexpr QSize WideScreen{1280, 800};

    std::unique_ptr<TVadokispForm> BuildShown()
    {
        auto form = Build();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::processEvents();
        return form;
    }

    // Shown first on the screen of that size.
    std::unique_ptr<TVadokispForm> BuildShownOn(QSize size)
    {
        QScreen* screen = nullptr;
        for (QScreen* each : QGuiApplication::screens())
            if (each->size() == size)
                screen = each;
        EXPECT_NE(screen, nullptr) << size.width() << "x" << size.height();
        auto form = Build();
        if (screen == nullptr)
            return form;
        form->setScreen(screen);
        form->move(screen->geometry().topLeft() + QPoint(40, 30));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::processEvents();
        return form;
    }

    std::string Settings() const { return ReadText(options_.SettingsPath); }

    static std::string Golden(const std::string& name) { return ReadText(fs::path(GOLDEN_DIR) / name); }

    // The window's geometry depends on the screen: its numbers (and the
    // screen's dpi in the key names) are left out of the comparison.
    static std::string WithoutGeometry(const std::string& text)
    {
        static const std::regex geometry("^(WindowClientHeight|WindowClientWidth|WindowLeft|WindowTop)\\d+=-?\\d+$");
        static const std::regex dpi("^(WindowXDPI|WindowYDPI)=\\d+$");
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            line = std::regex_replace(line, geometry, "$1<dpi>=<n>");
            line = std::regex_replace(line, dpi, "$1=<dpi>");
            out += line + "\n";
        }
        return out;
    }

    static int ScreenDpi() { return static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchX())); }

    static QString Q(const char* text) { return QString::fromUtf8(text); }

    TempFolder folder_;
    MainFormOptions options_;
};

// --- Settings file ----------------------------------------------------------------------

TEST_F(MainFormTest, FirstRunOnAChineseSystem)
{
    AddUsbPort("ttyUSB0", "CP2102 USB to UART Bridge Controller");
    options_.SystemLanguage = 0;
    auto form = Build();

    EXPECT_TRUE(fs::exists(options_.SettingsPath));
    EXPECT_EQ(form->FirstRun, 1);
    EXPECT_EQ(form->LanguageIndex, 0);
    EXPECT_EQ(form->tsSTMISP->btnReadStm32Info->text(), Q("读器件信息(R)"));
    EXPECT_EQ(form->cbRtsDtrUsage->currentText(), Q("DTR的高电平复位,RTS高电平进BootLoader"));
    EXPECT_EQ(form->tsSTMISP->medSTMRDP->text(), Q("A5"));
    EXPECT_EQ(form->tsSTMISP->medSTMDATA0->text(), Q("FF"));
    EXPECT_EQ(form->tsSTMIAPFree->edUserPassword2EnWrite->text(), Q("zz.tarnvolk.qe"));
    EXPECT_EQ(form->tsSTMIAPFree->medUserPassword2EnWrite->text(), Q("zz.tarnvolk.qe"));
    EXPECT_EQ(form->BaudText, "115200");
    EXPECT_EQ(form->menuBps->title(), Q("&bps:115200"));
    EXPECT_EQ(rscom1->PortName, "ttyUSB0");
    EXPECT_EQ(rscom1->LpcBaud, 9600);
    EXPECT_EQ(rscom1->FirmwareImage[0], 0xFF);
    EXPECT_EQ(rscom1->FirmwareImage[rscom::FirmwareImageSize - 1], 0xFF);
    EXPECT_TRUE(form->tsSTMISP->cbSTMExecAfterFlash->isChecked());
    EXPECT_FALSE(form->tsSTMISP->cbAutoProgram->isChecked());
    EXPECT_TRUE(form->ShowsHints());

    form->close();
    EXPECT_EQ(WithoutGeometry(Settings()), Golden("first_run.ini"));
    struct stat st {};
    ASSERT_EQ(stat(options_.SettingsPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MainFormTest, FirstRunOnAnyOtherSystemIsEnglish)
{
    options_.SystemLanguage = 1;
    auto form = Build();
    EXPECT_EQ(form->LanguageIndex, 1);
    EXPECT_EQ(form->tsSTMISP->btnReadStm32Info->text(), Q("Read ChipInfo(R)"));
    EXPECT_EQ(form->PortIndex, -1);
    EXPECT_TRUE(form->PortMenuItems.empty());
    EXPECT_EQ(rscom1->PortName, "Com0");  // no port: left as it was
}

TEST_F(MainFormTest, OutOfRangeAndUnreadableValuesAreIgnored)
{
    AddUsbPort("ttyUSB0", "A");
    AddUsbPort("ttyUSB1", "B");
    WriteFile(options_.SettingsPath, Golden("out_of_range.ini"));
    auto form = Build();

    EXPECT_EQ(form->PortIndex, 0);  // saved 2 with two ports listed
    EXPECT_EQ(form->BaudIndex, 4);  // saved 14
    EXPECT_EQ(form->BaudText, "115200");
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);  // saved 9
    EXPECT_EQ(form->cbRtsDtrUsage->currentIndex(), -1);  // saved 20: no item
    EXPECT_EQ(form->tsNXPISP->rgLpcEraseAllBlock->ItemIndex(), 1);  // saved 5: the last item
    EXPECT_EQ(form->tsNXPISP->rgLpc1FC->ItemIndex(), -1);           // saved -3: none
    EXPECT_TRUE(form->tsSTMISP->cbVerify->isChecked());            // saved "yes": default 1
    EXPECT_EQ(rscom1->LpcBaud, 9600);                     // saved "fast": default
    // language 5: the window keeps its design texts (Chinese) and no hints.
    EXPECT_EQ(form->LanguageIndex, 5);
    EXPECT_EQ(form->FirstRun, 0);
    EXPECT_EQ(form->tsSTMISP->btnReadStm32Info->text(), Q("读器件信息(R)"));
    EXPECT_EQ(form->tsNXPISP->rgLpc1FC->title(), Q("Set 0x000001FC To:"));
    EXPECT_EQ(form->menuWeb->text(), QString::fromStdString(SiteAddress));
    EXPECT_EQ(form->tsNXPISP->btnSetting->toolTip(), QString());
    EXPECT_FALSE(form->ShowsHints());
    EXPECT_FALSE(form->N2->isChecked());
    // Option bytes from a short text: the missing edits stay empty.
    EXPECT_EQ(form->tsSTMISP->medSTMRDP->text(), Q("5A"));
    EXPECT_EQ(form->tsSTMISP->medSTMWRP3->text(), Q("0"));
    EXPECT_EQ(form->tsSTMISP->medSTMWRP2->text(), Q(""));
    // The serial-number dialog: any non-zero switch is on, an endian beyond
    // the items is the last, a format beyond them is none.
    EXPECT_TRUE(form->fmSerialNo->cbUseID->isChecked());
    EXPECT_TRUE(form->fmSerialNo->gbSerial->isEnabled());
    EXPECT_EQ(form->fmSerialNo->rgEndian->ItemIndex(), 1);
    EXPECT_EQ(form->fmSerialNo->cbSerialNoFormat->currentIndex(), -1);
    EXPECT_FALSE(form->fmSerialization->cbEnableSerialization->isChecked());  // "on": default 0

    form->close();
    EXPECT_EQ(WithoutGeometry(Settings()), Golden("out_of_range_saved.ini"));
}

TEST_F(MainFormTest, HandEditedFileKeepsWhatTheProgramDoesNotOwn)
{
    WriteFile(options_.SettingsPath, Golden("hand_edited.ini"));
    auto form = Build();
    EXPECT_EQ(form->LanguageIndex, 1);
    EXPECT_EQ(form->handheldPage->edProjectInfo->text(), Q("电表 主板"));
    EXPECT_EQ(form->handheldPage->edDeviceType->text(), Q("STM32F103C8"));
    EXPECT_EQ(form->cbRtsDtrUsage->currentIndex(), 2);
    EXPECT_EQ(form->fmSerialNo->medInit->text(), Q("0x00001234"));
    EXPECT_EQ(form->fmSerialNo->medAddress->text(), Q("0x08000000"));
    form->close();
    EXPECT_EQ(WithoutGeometry(Settings()), Golden("hand_edited_saved.ini"));
}

TEST_F(MainFormTest, EveryKeyComesBackAfterARestart)
{
    AddUsbPort("ttyUSB0", "A");
    AddUsbPort("ttyUSB1", "B");
    {
        auto form = Build();
        form->PortMenuItems[1]->trigger();
        form->menuBps->actions().at(13)->trigger();
        form->N4->trigger();
        form->chkbReloadFile->setChecked(false);
        form->N2->trigger();
        form->edFileName->setText(Q("/tmp/固件 1.hex"));
        form->PageControl1->setCurrentIndex(3);
        form->tsNXPISP->meOscFreq->setText(Q("12000"));
        form->tsNXPISP->rgLpcEraseAllBlock->SetItemIndex(0);
        form->tsNXPISP->rgLpc1FC->SetItemIndex(2);
        form->tsNXPISP->cbISPEN_WDT->setChecked(true);
        form->tsSTMISP->cbVerify->setChecked(false);
        form->cbRtsDtrUsage->setCurrentIndex(11);
        form->MenuUseVadokComm->trigger();
        form->menuBeepEnable->trigger();
        form->tsSTMISP->cbAutoProgram->setChecked(true);  // also: RAM loader on, run-after off
        form->tsSTMISP->cbSTMWriteOption->setChecked(true);
        form->tsSTMISP->medSTMRDP->setText(Q("5A"));
        form->tsSTMISP->medSTMUSER->setText(Q("7E"));
        form->tsSTMISP->medSTMDATA0->setText(Q("12"));
        form->handheldPage->edDeviceType->setText(Q("LPC2138"));
        form->handheldPage->edProjectInfo->setText(Q("项目 α"));
        form->tsSTMIAPFree->edUserPassword2EnWrite->setText(Q("s3cret"));
        form->close();
    }
    const std::string saved = Settings();
    EXPECT_NE(saved.find("[STMSetting]\ncbSTMExecAfterFlash=0\ncbVerify=0\ncbRtsDtrUsage->ItemIndex=11\n"
                         "MenuUseVadokComm=1\nmenuBeepEnable=1\nmenuUseRamIsp=1\ncbAutoProgram=1\n"
                         "cbSTMWriteOption=1\nSTMOptionBytes=5AFFFFFFFF7EFF12\n"),
              std::string::npos)
        << saved;

    rscom1->LpcBaud = 0;
    auto form = Build();
    EXPECT_EQ(form->PortIndex, 1);
    EXPECT_EQ(form->ChosenPortName, "ttyUSB1");
    EXPECT_EQ(rscom1->PortName, "ttyUSB1");
    EXPECT_EQ(form->BaudIndex, 13);
    EXPECT_EQ(form->BaudText, "600");
    EXPECT_EQ(rscom1->LpcBaud, 600);
    EXPECT_EQ(form->LanguageIndex, 1);
    EXPECT_EQ(form->FirstRun, 0);
    EXPECT_FALSE(form->chkbReloadFile->isChecked());
    EXPECT_FALSE(form->N2->isChecked());
    EXPECT_EQ(form->edFileName->text(), Q("/tmp/固件 1.hex"));
    EXPECT_EQ(form->PageControl1->currentIndex(), 3);
    EXPECT_EQ(form->tsNXPISP->meOscFreq->text(), Q("12000"));
    EXPECT_EQ(form->tsNXPISP->rgLpcEraseAllBlock->ItemIndex(), 0);
    EXPECT_EQ(form->tsNXPISP->rgLpc1FC->ItemIndex(), 2);
    EXPECT_TRUE(form->tsNXPISP->cbISPEN_WDT->isChecked());
    EXPECT_FALSE(form->tsSTMISP->cbVerify->isChecked());
    EXPECT_EQ(form->cbRtsDtrUsage->currentIndex(), 11);
    EXPECT_TRUE(form->MenuUseVadokComm->isChecked());
    EXPECT_TRUE(form->menuBeepEnable->isChecked());
    EXPECT_TRUE(form->tsSTMISP->cbUseRamIsp->isChecked());
    EXPECT_TRUE(form->tsSTMISP->cbAutoProgram->isChecked());
    EXPECT_FALSE(form->tsSTMISP->cbSTMExecAfterFlash->isChecked());
    EXPECT_TRUE(form->tsSTMISP->cbSTMWriteOption->isChecked());
    EXPECT_EQ(form->tsSTMISP->medSTMRDP->text(), Q("5A"));
    EXPECT_EQ(form->tsSTMISP->medSTMUSER->text(), Q("7E"));
    EXPECT_EQ(form->tsSTMISP->medSTMDATA0->text(), Q("12"));
    EXPECT_EQ(form->tsSTMISP->medSTMWRP3->text(), Q("FF"));
    EXPECT_EQ(form->handheldPage->edDeviceType->text(), Q("LPC2138"));
    EXPECT_EQ(form->handheldPage->edProjectInfo->text(), Q("项目 α"));
    EXPECT_EQ(form->tsSTMIAPFree->edUserPassword2EnWrite->text(), Q("s3cret"));
}

TEST_F(MainFormTest, MaximisedWindowKeepsItsNormalGeometry)
{
    const int dpi = ScreenDpi();
    {
        auto form = BuildShown();
        QTest::qWait(50);
        form->resize(700, 560);
        form->move(30, 40);
        QApplication::processEvents();
        form->showMaximized();
        QTest::qWait(50);
        ASSERT_TRUE(form->isMaximized());
        form->close();
    }
    const std::string saved = Settings();
    const std::string suffix = std::to_string(dpi);
    EXPECT_NE(saved.find("WindowState=2\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("WindowClientHeight" + suffix + "=560\nWindowClientWidth" + suffix + "=700\n"
                         "WindowLeft" + suffix + "=30\nWindowTop" + suffix + "=40\n"),
              std::string::npos)
        << saved;

    auto form = BuildShown();
    QTest::qWait(50);
    EXPECT_TRUE(form->isMaximized());
    EXPECT_EQ(form->normalGeometry().size(), QSize(700, 560));
}

// What on a page is smaller than it needs to be, or lies over another
// control of the same parent.
std::vector<std::string> UnreadableControls(QWidget* page)
{
    std::vector<std::string> problems;
    const auto isControl = [](const QWidget* w) {
        return w->isVisible()
            && (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
                || qobject_cast<const QLabel*>(w) || qobject_cast<const QComboBox*>(w)
                || qobject_cast<const QGroupBox*>(w));
    };
    const auto name = [](const QWidget* w) {
        return (w->objectName().isEmpty() ? w->property("text").toString() : w->objectName()).toStdString();
    };
    for (const QWidget* w : page->findChildren<QWidget*>()) {
        if (!isControl(w))
            continue;
        const QSize needed = w->minimumSizeHint();
        if (w->height() < needed.height() || w->width() < needed.width())
            problems.push_back(name(w) + " is " + std::to_string(w->width()) + "x" + std::to_string(w->height())
                               + ", needs " + std::to_string(needed.width()) + "x" + std::to_string(needed.height()));
        for (const QWidget* other : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != w && isControl(other) && w < other && w->geometry().intersects(other->geometry()))
                problems.push_back(name(w) + " overlaps " + name(other));
    }
    return problems;
}

// At the first start every control of every page can be read, in both
// languages (Chinese captions are wider, English ones longer).
TEST_F(MainFormTest, EveryPageIsReadableAtTheFirstStartSize)
{
    for (const int language : {0, 1}) {
        fs::remove(options_.SettingsPath);
        options_.SystemLanguage = language;
        auto form = BuildShown();
        ASSERT_EQ(form->FirstRun, 1);
        QTest::qWait(50);
        const QSize firstSize = form->size();
        for (int page = 0; page < form->PageControl1->count(); ++page) {
            form->PageControl1->setCurrentIndex(page);
            QApplication::processEvents();
            EXPECT_EQ(form->size(), firstSize);
            for (const std::string& problem : UnreadableControls(form->PageControl1->widget(page)))
                ADD_FAILURE() << "language " << language << ", page " << page << ": " << problem;
        }
        form->close();
    }
}

// Where the menu bar's items may lie: the bar, up to its overflow button
// when that shows (the button's menu then holds the rest).
std::vector<std::string> MenuItemsOutOfRoom(const QMenuBar& bar, const QToolButton& overflow)
{
    const QRect room(0, 0, overflow.isVisible() ? overflow.x() : bar.width(), bar.height());
    std::vector<std::string> out;
    if (overflow.isVisible() && !bar.rect().contains(overflow.geometry()))
        out.push_back("the overflow button lies outside the bar");
    for (QAction* item : bar.actions()) {
        const QRect place = bar.actionGeometry(item);
        const bool behindOverflow = overflow.isVisible() && overflow.menu()->actions().contains(item);
        if (item->isVisible() && !behindOverflow && !room.contains(place))
            out.push_back(item->objectName().toStdString() + " at x " + std::to_string(place.x()) + ", "
                          + std::to_string(place.width()) + " wide, in a room " + std::to_string(room.width())
                          + " wide");
    }
    return out;
}

// At the first start the window fits the screen's free area, in both
// languages (Chinese pages are taller, English menu captions longer, and a
// USB adapter's port name lengthens the port item's). Where the screen has
// room every item of the menu bar shows in the bar itself; where it has
// not, the bar's overflow button shows the rest. A page taller than the
// screen scrolls with the window's content and stays readable.
TEST_F(MainFormTest, TheFirstStartWindowFitsTheScreen)
{
    AddUsbPort("ttyUSB0", "CP2102 USB to UART Bridge Controller");
    struct Case {
        QSize screen;
        int language;
        bool overflow;
    };
    const Case cases[] = {
        {WideScreen, 0, false},       {WideScreen, 1, false},       {QSize(1024, 768), 0, false},
        {QSize(1024, 768), 1, false}, {QSize(800, 600), 0, false},  {QSize(800, 600), 1, true},
        {QSize(760, 560), 0, false},  {QSize(760, 560), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height()) + ", language "
                     + std::to_string(c.language));
        fs::remove(options_.SettingsPath);
        options_.SystemLanguage = c.language;
        auto form = BuildShownOn(c.screen);
        ASSERT_EQ(form->FirstRun, 1);
        QTest::qWait(50);
        ASSERT_EQ(form->screen()->size(), c.screen);
        const QRect room = form->screen()->availableGeometry();
        EXPECT_TRUE(room.contains(form->frameGeometry()))
            << form->frameGeometry().width() << "x" << form->frameGeometry().height() << " at "
            << form->frameGeometry().x() - room.x() << "," << form->frameGeometry().y();

        const QMenuBar* bar = form->menuBar();
        ASSERT_EQ(bar->width(), form->width());
        const auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
        ASSERT_NE(overflow, nullptr);
        EXPECT_EQ(overflow->isVisible(), c.overflow);
        for (const std::string& item : MenuItemsOutOfRoom(*bar, *overflow))
            ADD_FAILURE() << item;

        for (int page = 0; page < form->PageControl1->count(); ++page) {
            form->PageControl1->setCurrentIndex(page);
            QApplication::processEvents();
            for (const std::string& problem : UnreadableControls(form->PageControl1->widget(page)))
                ADD_FAILURE() << "page " << page << ": " << problem;
        }
        form->close();
    }
}

// At the first-start width, choosing a port with a longer name than the
// first one (of those listed at start, or of a USB adapter plugged in
// later) moves no menu item behind the overflow button, and a tab click
// changes nothing.
TEST_F(MainFormTest, ALongerPortNameMovesNoMenuItemBehindTheOverflowButton)
{
    for (const char* name : {"ttyS0", "ttyUSB10"})
        AddUsbPort(name, "adapter");
    options_.SystemLanguage = 1;
    auto form = BuildShownOn(WideScreen);
    ASSERT_EQ(form->FirstRun, 1);
    QTest::qWait(50);
    const QMenuBar* bar = form->menuBar();
    const auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    const auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        QTest::qWait(50);  // the window grows once the menu bar has taken the new name in
        EXPECT_FALSE(overflow->isVisible()) << form->width();
        for (const std::string& item : MenuItemsOutOfRoom(*bar, *overflow))
            ADD_FAILURE() << item;
    };
    const QSize firstSize = form->size();
    for (QAction* item : form->PortMenuItems) {
        item->trigger();
        check("port " + form->ChosenPortName);
        EXPECT_EQ(form->size(), firstSize);
    }
    AddUsbPort("ttyUSB1000", "adapter plugged in later");
    form->menuEnumPortClick(false);
    for (std::size_t i = 0; i < form->PortList.size(); ++i)
        if (form->PortList[i].PortName == "ttyUSB1000")
            form->PortMenuItems[i]->trigger();
    ASSERT_EQ(form->ChosenPortName, "ttyUSB1000");
    check("a port listed later");
    const QSize grown = form->size();
    for (int page = 0; page < form->PageControl1->count(); ++page) {
        form->PageControl1->setCurrentIndex(page);
        QTest::qWait(20);
        EXPECT_EQ(form->size(), grown) << "page " << page;
    }
}

// The screens of the first-start table, each in both languages.
struct ScreenCase {
    QSize screen;
    int language;
};
const ScreenCase ScreenCases[] = {
    {QSize(1280, 800), 0}, {QSize(1280, 800), 1}, {QSize(1024, 768), 0}, {QSize(1024, 768), 1},
    {QSize(800, 600), 0},  {QSize(800, 600), 1},  {QSize(760, 560), 0},  {QSize(760, 560), 1},
};

std::string Described(const ScreenCase& c)
{
    return std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height()) + ", language "
           + std::to_string(c.language);
}

// Whether the window's content scrolls (it then lacks room somewhere).
bool ContentScrolls(const TVadokispForm& form)
{
    const auto* scroll = static_cast<const QScrollArea*>(form.centralWidget());
    return scroll->verticalScrollBar()->isVisible() || scroll->horizontalScrollBar()->isVisible();
}

// A window the user made smaller than its content comes back as small,
// the content scrolling, and the pages' tabs whole in both languages.
TEST_F(MainFormTest, AWindowMadeSmallComesBackSmallWithItsTabsWhole)
{
    const std::string suffix = std::to_string(ScreenDpi());
    for (const int language : {1, 0}) {
        SCOPED_TRACE(language);
        WriteFile(options_.SettingsPath, "[FileSetting]\nlanguage=" + std::to_string(language)
                                             + "\n[FormWindow]\nWindowClientHeight" + suffix
                                             + "=300\nWindowClientWidth" + suffix + "=400\nWindowLeft" + suffix
                                             + "=301\nWindowTop" + suffix + "=170\n");
        auto form = BuildShown();
        EXPECT_EQ(form->size(), QSize(400, 300));
        EXPECT_TRUE(QTest::qWaitFor([&form] { return ContentScrolls(*form); }, 30000));
        const QTabBar& tabs = *form->PageControl1->tabBar();
        for (int tab = 0; tab < tabs.count(); ++tab) {
            EXPECT_TRUE(tabs.rect().contains(tabs.tabRect(tab))) << "tab " << tab;
            EXPECT_TRUE(form->PageControl1->rect().contains(tabs.geometry())) << "tab " << tab;
        }
        form->close();
    }
}

// A later start with a geometry saved on a larger screen, at a place this
// screen does not show: the window comes up on the screen, as large as its
// free area, and every page can be read (scrolling).
TEST_F(MainFormTest, ALaterStartLargerThanTheScreenFitsItToo)
{
    const std::string suffix = std::to_string(ScreenDpi());
    for (const ScreenCase& c : ScreenCases) {
        SCOPED_TRACE(Described(c));
        WriteFile(options_.SettingsPath, "[FileSetting]\nlanguage=" + std::to_string(c.language)
                                             + "\n[FormWindow]\nWindowClientHeight" + suffix + "=900\nWindowClientWidth"
                                             + suffix + "=1300\nWindowLeft" + suffix + "=900\nWindowTop" + suffix
                                             + "=5000\n");
        auto form = BuildShownOn(c.screen);
        ASSERT_EQ(form->FirstRun, 0);
        QTest::qWait(50);
        const QRect room = form->screen()->availableGeometry();
        EXPECT_EQ(form->frameGeometry(), room);
        for (int page = 0; page < form->PageControl1->count(); ++page) {
            form->PageControl1->setCurrentIndex(page);
            QApplication::processEvents();
            for (const std::string& problem : UnreadableControls(form->PageControl1->widget(page)))
                ADD_FAILURE() << "page " << page << ": " << problem;
        }
        form->close();
    }
}

// A language switch from the first-start size, there and back, a control
// grown taller, and the window made taller and back: where the screen has
// room the window grows to its content and never scrolls it; it stays
// inside the screen, and the wiring list and the progress bar keep their
// full height.
TEST_F(MainFormTest, ALanguageSwitchGrowsTheWindowToItsContent)
{
    for (const ScreenCase& c : ScreenCases) {
        SCOPED_TRACE(Described(c));
        fs::remove(options_.SettingsPath);
        options_.SystemLanguage = c.language;
        auto form = BuildShownOn(c.screen);
        ASSERT_EQ(form->FirstRun, 1);
        QTest::qWait(50);
        const QRect room = form->screen()->availableGeometry();
        const QWidget* content = static_cast<QScrollArea*>(form->centralWidget())->widget();
        const auto check = [&](const std::string& step) {
            SCOPED_TRACE(step);
            QTest::qWait(100);  // the layouts take the change in, and the window grows
            QSize needed;
            bool roomEnough = false;
            const bool settled = QTest::qWaitFor(
                [&] {
                    needed = form->size() - form->centralWidget()->size() + content->minimumSizeHint();
                    const QSize frame = needed + form->frameGeometry().size() - form->size();
                    roomEnough = frame.width() <= room.width() && frame.height() <= room.height();
                    return !roomEnough
                        || (form->width() >= needed.width() && form->height() >= needed.height() && !ContentScrolls(*form));
                },
                30000);
            EXPECT_TRUE(room.contains(form->frameGeometry()))
                << form->frameGeometry().width() << "x" << form->frameGeometry().height();
            EXPECT_TRUE(settled) << form->width() << "x" << form->height() << ", content needs " << needed.width()
                                 << "x" << needed.height();
            for (const QWidget* control : std::initializer_list<const QWidget*>{form->cbRtsDtrUsage, form->ProgressBar1})
                EXPECT_GE(control->height(), control->minimumSizeHint().height()) << control->objectName().toStdString();
        };
        for (QAction* language : {c.language == 0 ? form->N4 : form->N5, c.language == 0 ? form->N5 : form->N4}) {
            language->trigger();
            check("after " + language->text().toStdString());
        }
        // Anything else that makes the content larger (here a taller wiring
        // list), once the layouts have taken it in.
        const int contentHeight = content->minimumSizeHint().height();
        form->cbRtsDtrUsage->setMinimumHeight(form->cbRtsDtrUsage->height() + 30);
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->minimumSizeHint().height() > contentHeight; }, 30000));
        check("a taller wiring list");
        const QSize before = form->size();
        form->resize(before + QSize(0, 40));
        QApplication::processEvents();
        form->resize(before);
        QApplication::processEvents();
        check("made taller and back");
        form->close();
    }
}

// The place saved at the last close is for the next start: a dialog that
// gives the focus back leaves the window as the user made it.
TEST_F(MainFormTest, ADialogThatReturnsTheFocusLeavesTheWindowAsTheUserMadeIt)
{
    // Sizes above the window's minimum (its tallest page).
    const std::string suffix = std::to_string(ScreenDpi());
    WriteFile(options_.SettingsPath, "[FileSetting]\nlanguage=1\n[FormWindow]\nWindowClientHeight" + suffix
                                         + "=620\nWindowClientWidth" + suffix + "=660\nWindowLeft" + suffix
                                         + "=10\nWindowTop" + suffix + "=20\n");
    auto form = BuildShown();
    QTest::qWait(50);
    EXPECT_EQ(form->size(), QSize(660, 620));
    EXPECT_EQ(form->pos(), QPoint(10, 20));

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->resize(800, 680);
    QApplication::processEvents();

    QDialog dialog(form.get());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(form->size(), QSize(800, 680));
    dialog.close();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(800, 680));
}

// --- Language -------------------------------------------------------------------------------

QString ObjectText(QObject* object, int item, QTabWidget* pages)
{
    if (auto* page = qobject_cast<QWidget*>(object); page && pages->indexOf(page) >= 0)
        return pages->tabText(pages->indexOf(page));
    if (auto* radio = qobject_cast<RadioGroup*>(object); radio && item >= 0)
        return radio->ItemText(item);
    if (auto* group = qobject_cast<QGroupBox*>(object))
        return group->title();
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(object))
        return label->text();
    if (auto* action = qobject_cast<QAction*>(object))
        return action->text();
    if (auto* menu = qobject_cast<QMenu*>(object))
        return menu->title();
    return QStringLiteral("<no text>");
}

QString ObjectHint(QObject* object)
{
    if (auto* menu = qobject_cast<QMenu*>(object))
        return menu->menuAction()->toolTip();
    if (auto* widget = qobject_cast<QWidget*>(object))
        return widget->toolTip();
    if (auto* action = qobject_cast<QAction*>(object))
        return action->toolTip();
    return QStringLiteral("<no hint>");
}

TEST_F(MainFormTest, EveryTextOfTheWindowInBothLanguages)
{
    auto form = Build();
    // The switch sets no check mark on the language menu's items.
    const auto marked = [&form] {
        EXPECT_FALSE(form->N4->isChecked());
        EXPECT_FALSE(form->N5->isChecked());
    };
    marked();
    for (int language : {1, 0, 1}) {
        // A hint the switch leaves alone keeps what it had before.
        std::map<std::string, std::string> hintsBefore;
        for (const LanguageText& entry : HintTexts()) {
            if (QObject* object = form->findChild<QObject*>(QString::fromStdString(entry.Name)))
                hintsBefore[entry.Name] = ObjectHint(object).toStdString();
        }
        if (language == 1)
            form->N4->trigger();
        else
            form->N5->trigger();
        EXPECT_EQ(form->LanguageIndex, language);
        marked();
        EXPECT_EQ(form->windowTitle().toStdString(), WindowTitle("", language));
        for (const LanguageText& entry : CaptionTexts()) {
            QObject* object = form->findChild<QObject*>(QString::fromStdString(entry.Name));
            ASSERT_NE(object, nullptr) << entry.Name;
            const auto text = TextFor(entry, language);
            ASSERT_TRUE(text.has_value()) << entry.Name;
            EXPECT_EQ(ObjectText(object, entry.Item, form->PageControl1).toStdString(), *text) << entry.Name;
        }
        for (const LanguageText& entry : HintTexts()) {
            QObject* object = form->findChild<QObject*>(QString::fromStdString(entry.Name));
            ASSERT_NE(object, nullptr) << entry.Name;
            const std::string expected = TextFor(entry, language).value_or(hintsBefore[entry.Name]);
            EXPECT_EQ(ObjectHint(object).toStdString(), expected) << entry.Name;
        }
        ASSERT_EQ(form->cbRtsDtrUsage->count(), WiringCount);
        EXPECT_EQ(form->cbRtsDtrUsage->itemText(4).toStdString(), WiringItems(language)[4]);
        // The protection words are the same in every language.
        const QStringList protectionWords = {Q("No Set,Keep Original"), Q("0x48482899"), Q("0x75176442"),
                                             Q("0x00000000")};
        ASSERT_EQ(form->tsNXPISP->rgLpc1FC->ItemCount(), protectionWords.size());
        for (int i = 0; i < form->tsNXPISP->rgLpc1FC->ItemCount(); ++i)
            EXPECT_EQ(form->tsNXPISP->rgLpc1FC->ItemText(i), protectionWords[i]);
    }
}

TEST_F(MainFormTest, SwitchingKeepsTheChosenWiring)
{
    auto form = Build();
    form->cbRtsDtrUsage->setCurrentIndex(9);
    form->N5->trigger();
    EXPECT_EQ(form->cbRtsDtrUsage->currentIndex(), 9);
    form->N4->trigger();
    EXPECT_EQ(form->cbRtsDtrUsage->currentIndex(), 9);
    EXPECT_EQ(form->cbRtsDtrUsage->currentText(), Q("Reset@RTS Low(<-3V),ISP@DTR High"));
}

// Qt's own texts (here a message box's accept button) follow the language
// menu, and go back to Qt's English with the window.
TEST_F(MainFormTest, QtsOwnTextsFollowTheLanguage)
{
    const auto acceptText = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok);
        return box.button(QMessageBox::Ok)->text();
    };
    options_.SystemLanguage = 0;
    auto form = Build();
    EXPECT_EQ(acceptText(), Q("确定"));
    form->N4->trigger();
    EXPECT_EQ(acceptText(), Q("OK"));
    form->N5->trigger();
    EXPECT_EQ(acceptText(), Q("确定"));
    form.reset();
    EXPECT_EQ(acceptText(), Q("OK"));
}

TEST_F(MainFormTest, SettingButtonHintStartsEmptyInEnglish)
{
    options_.SystemLanguage = 1;
    auto form = Build();
    EXPECT_EQ(form->tsNXPISP->btnSetting->toolTip(), QString());
    form->N5->trigger();
    form->N4->trigger();
    EXPECT_EQ(form->tsNXPISP->btnSetting->toolTip(), Q("各种用于将要下载的文件的设置"));
}

TEST_F(MainFormTest, PortCaptionsFollowTheLanguageOfTheLastRebuild)
{
    AddUsbPort("ttyUSB0", "CP2102 USB to UART Bridge Controller");
    auto form = Build();
    ASSERT_EQ(form->PortMenuItems.size(), 1u);
    EXPECT_EQ(form->PortMenuItems[0]->text(), Q("ttyUSB0 : Free CP2102 USB to UART Bridge Controller"));
    form->N5->trigger();
    form->menuEnumPortClick(false);
    EXPECT_EQ(form->PortMenuItems[0]->text(), Q("ttyUSB0 : 空闲 CP2102 USB to UART Bridge Controller"));
}

// --- Ports and bauds ---------------------------------------------------------------------

// A pseudo-terminal that another program holds open and locked.
class HeldPort {
public:
    HeldPort() : holder_(open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (holder_ >= 0 && flock(holder_, LOCK_EX | LOCK_NB) == 0)
            return;
        if (holder_ >= 0)
            close(holder_);
        throw std::runtime_error("cannot hold " + pty_.SlavePath());
    }
    ~HeldPort()
    {
        if (holder_ >= 0)
            close(holder_);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    std::string PortName() const { return pty_.SlaveName(); }

private:
    PtyPair pty_;
    int holder_;
};

TEST_F(MainFormTest, PortsAreListedProbedAndChosen)
{
    AddUsbPort("ttyUSB0", "CP2102 USB to UART Bridge Controller");
    const HeldPort held;
    const PtyPair free;
    options_.PortSources.ExtraPortNames = {held.PortName(), "ttyGONE"};
    options_.ChosenPort = free.SlaveName();
    // The program's own key lists ports too.
    WriteFile(options_.SettingsPath, "[FileSetting]\nlanguage=1\n[Comm]\nExtraPorts=ttyUSB0, pts/none\n");
    auto form = Build();

    std::vector<std::string> captions;
    for (QAction* item : form->PortMenuItems)
        captions.push_back(item->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "ttyUSB0 : Free CP2102 USB to UART Bridge Controller",
                            held.PortName() + " : Used Pseudo-terminal",
                            "ttyGONE : Used ttyGONE",
                            "pts/none : Used Pseudo-terminal",
                            free.SlaveName() + " : Free Pseudo-terminal",
                        }));
    EXPECT_EQ(form->PortIndex, 4);
    EXPECT_EQ(rscom1->PortName, free.SlaveName());
    EXPECT_EQ(form->menuPortSelect->title().toStdString(), "&Port:" + free.SlaveName());

    // A used port stays selectable.
    form->PortMenuItems[1]->trigger();
    EXPECT_EQ(form->PortIndex, 1);
    EXPECT_TRUE(form->PortMenuItems[1]->isChecked());
    EXPECT_FALSE(form->PortMenuItems[4]->isChecked());
    EXPECT_EQ(form->ChosenPortName, held.PortName());
    EXPECT_EQ(rscom1->PortName, held.PortName());
}

TEST_F(MainFormTest, RebuildKeepsThePortByNameOrFallsBackToTheFirst)
{
    AddUsbPort("ttyUSB0", "A");
    AddUsbPort("ttyUSB1", "B");
    AddUsbPort("ttyUSB2", "C");
    auto form = Build();
    form->PortMenuItems[2]->trigger();
    RemoveUsbPort("ttyUSB0");
    form->menuEnumPortClick(false);
    EXPECT_EQ(form->PortIndex, 1);
    EXPECT_EQ(form->ChosenPortName, "ttyUSB2");
    ASSERT_EQ(form->PortMenuItems.size(), 2u);
    EXPECT_EQ(form->menuPortSelect->actions().size(), 2);

    RemoveUsbPort("ttyUSB2");
    form->menuEnumPortClick(true);
    EXPECT_EQ(form->PortIndex, 0);
    EXPECT_EQ(form->ChosenPortName, "ttyUSB1");
    EXPECT_EQ(form->menuPortSelect->title(), Q("&Port:ttyUSB1"));
    EXPECT_EQ(rscom1->PortName, "ttyUSB1");
    EXPECT_TRUE(form->PortMenuItems[0]->isChecked());
}

TEST_F(MainFormTest, ABusyEngineIsNeitherProbedNorWrittenUntilItIsIdle)
{
    AddUsbPort("ttyUSB0", "A");
    const HeldPort held;
    options_.PortSources.ExtraPortNames = {held.PortName()};
    auto form = Build();
    EXPECT_EQ(form->PortMenuItems[1]->text().toStdString(), held.PortName() + " : Used Pseudo-terminal");

    ASSERT_TRUE(rscom1->StartMission("no such mission"));
    form->menuEnumPortClick(false);
    EXPECT_EQ(form->PortMenuItems[1]->text().toStdString(), held.PortName() + " : Free Pseudo-terminal");
    form->PortMenuItems[1]->trigger();
    form->menuBps->actions().at(0)->trigger();
    EXPECT_EQ(form->ChosenPortName, held.PortName());
    EXPECT_EQ(rscom1->PortName, "ttyUSB0");
    EXPECT_EQ(rscom1->LpcBaud, 9600);

    rscom1->RunPendingMission();
    QTest::qWait(300);
    EXPECT_EQ(rscom1->PortName, held.PortName());
    EXPECT_EQ(rscom1->LpcBaud, 460800);
}

TEST_F(MainFormTest, BaudItemsSetCaptionIndexAndTheLpcSpeed)
{
    auto form = Build();
    ASSERT_EQ(form->menuBps->actions().size(), 14);
    for (int i = 0; i < 14; ++i) {
        QAction* item = form->menuBps->actions().at(i);
        EXPECT_EQ(item->objectName().toStdString(), BaudItems[static_cast<std::size_t>(i)].Name);
        item->trigger();
        EXPECT_EQ(form->BaudIndex, i);
        EXPECT_EQ(form->BaudText, BaudItems[static_cast<std::size_t>(i)].Caption);
        EXPECT_EQ(rscom1->LpcBaud, std::stoi(BaudItems[static_cast<std::size_t>(i)].Caption));
        EXPECT_TRUE(item->isChecked());
    }
    form->menuBps->actions().at(0)->trigger();
    EXPECT_EQ(form->menuBps->title(), Q("&bps:460800"));
    EXPECT_EQ(form->findChild<QAction*>(Q("menubps600"))->isChecked(), false);
}

// --- Keys, hints, web pages --------------------------------------------------------------

TEST_F(MainFormTest, LetterKeysPressThePagesButtonsUnlessAnEditHasTheFocus)
{
    auto form = BuildShown();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->PageControl1->setCurrentIndex(1);
    QSignalSpy program(form->tsSTMISP->btnStartSTM32ISP, &QPushButton::clicked);
    QSignalSpy readInfo(form->tsSTMISP->btnReadStm32Info, &QPushButton::clicked);

    form->edFileName->setFocus();
    QTest::keyClick(form->edFileName, Qt::Key_P);
    EXPECT_EQ(program.count(), 0);
    QTest::keyClick(form->edFileName, Qt::Key_R);
    EXPECT_EQ(readInfo.count(), 0);
    form->tsSTMISP->cbVerify->setFocus();
    QTest::keyClick(form->tsSTMISP->cbVerify, Qt::Key_R);
    EXPECT_EQ(readInfo.count(), 1);

    form->tsSTMISP->cbVerify->setFocus();
    QTest::keyClick(form->tsSTMISP->cbVerify, Qt::Key_P, Qt::ShiftModifier);
    EXPECT_EQ(program.count(), 1);
    QTest::keyClick(form->tsSTMISP->cbVerify, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(program.count(), 1);

    // The hidden IAP connect button is reached by its key.
    form->PageControl1->setCurrentIndex(2);
    QSignalSpy connectIap(form->tsSTMIAPFree->btnConnectIAP, &QPushButton::clicked);
    form->tsSTMISP->cbVerify->setFocus();
    QTest::keyClick(form->tsSTMISP->cbVerify, Qt::Key_R);
    EXPECT_EQ(connectIap.count(), 1);
    form->tsSTMIAPFree->edUserPassword2EnWrite->setFocus();
    QTest::keyClick(form->tsSTMIAPFree->edUserPassword2EnWrite, Qt::Key_R);
    EXPECT_EQ(connectIap.count(), 1);
    EXPECT_EQ(form->tsSTMIAPFree->edUserPassword2EnWrite->text(), Q("zz.tarnvolk.qer"));
}

TEST_F(MainFormTest, DeleteEmptiesTheFileName)
{
    auto form = BuildShown();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->edFileName->setText(Q("/tmp/a.hex"));
    form->edFileName->setFocus();
    QTest::keyClick(form->edFileName, Qt::Key_Backspace);
    EXPECT_EQ(form->edFileName->text(), Q("/tmp/a.hex"));
    QTest::keyClick(form->edFileName, Qt::Key_Delete);
    EXPECT_EQ(form->edFileName->text(), QString());
}

TEST_F(MainFormTest, HintsFollowTheirMenuItem)
{
    auto form = Build();
    EXPECT_TRUE(form->ShowsHints());
    form->N2->trigger();
    EXPECT_FALSE(form->ShowsHints());
    EXPECT_FALSE(form->N2->isChecked());
    form->N2->trigger();
    EXPECT_TRUE(form->ShowsHints());
}

TEST_F(MainFormTest, WebCommandsOpenTheMakersPages)
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open");
    auto form = Build();
    form->menuWeb->trigger();
    form->menuGetNewVersion->trigger();
    form->menuBBS->trigger();
    form->tsSTMIAPFree->btnIAPHelp->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    const std::string site = "http://" + SiteAddress;
    EXPECT_EQ(recorder.urls, (std::vector<std::string>{site + "/", site + "/", site + "/bbs/index.asp",
                                                       site + "/VadokIAP_Manual.htm"}));
}

// --- Faults --------------------------------------------------------------------------------

TEST_F(MainFormTest, SettingsThatCannotBeSavedAreReportedAndTheWindowStillCloses)
{
    const fs::path sub = folder_.Path() / "gone";
    options_.SettingsPath = (sub / "brimvoConfig.ini").string();
    fs::create_directories(sub);
    auto form = Build();
    fs::remove_all(sub);
    form->close();
    EXPECT_EQ(form->Closing, 1);
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_NE(boxTexts[0].find("brimvoConfig.ini"), std::string::npos) << boxTexts[0];
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, UnreadableSettingsAreReportedAndLeftAlone)
{
    fs::create_directory(options_.SettingsPath);
    auto form = Build();
    EXPECT_NE(form->memoResult->toPlainText().toStdString().find("Settings not read"), std::string::npos);
    form->close();
    EXPECT_TRUE(fs::is_directory(options_.SettingsPath));
    EXPECT_EQ(boxTexts.size(), 1u);
}

TEST_F(MainFormTest, SettingsInTheUserFolderAreMentionedOnce)
{
    options_.SettingsInUserFolder = true;
    auto form = Build();
    form->menuEnumPortClick(false);
    form->N5->trigger();
    const std::string lines = form->memoResult->toPlainText().toStdString();
    EXPECT_EQ(lines, "The program's folder is not writable; settings are kept in " + options_.SettingsPath);
}

TEST_F(MainFormTest, AFailingHandlerIsShownInTheResultListAndTheProgramGoesOn)
{
    auto form = BuildShown();
    form->Guarded([] { throw std::runtime_error("disk on fire"); });
    form->Guarded([] { throw 42; });
    EXPECT_EQ(form->memoResult->toPlainText(), Q("Error: disk on fire\nError: unknown error"));
    EXPECT_TRUE(boxTexts.empty());
}

TEST_F(MainFormTest, ProgCountMenuShowsTheDialogInTheWindowsLanguageAndCloseSavesTheCount)
{
    auto form = BuildShown();
    EXPECT_FALSE(form->fmPocklarFile->isVisible());
    TfmProgCount& dialog = *form->fmProgCount;
    form->LanguageIndex = 1;
    QTimer::singleShot(0, &dialog, [&] {
        dialog.medProgCount->setText(Q("42"));
        dialog.medProgCountPwd->setText(Q("C0FFEE"));
        dialog.btnOk->click();
    });
    form->PopupMenuAdvance->findChild<QAction*>(Q("menuSetProgCount"))->trigger();
    EXPECT_EQ(dialog.windowTitle(), Q("Setting Program Count for offline ISP"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    form->close();
    const std::string saved = Settings();
    EXPECT_NE(saved.find("[fmProgCount]\nmedProgCount=42"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("C0FFEE"), std::string::npos);
}

}  // namespace
}  // namespace brimvo

#include "main_form_test.moc"
