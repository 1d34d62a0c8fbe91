// The station's window on Qt's offscreen platform against the simulated
// machine: console lines in the output pane, the status bar, the option
// dialogs and the view's tab rules.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTimer>

#include "CBasicDlg.h"
#include "CMainFrame.h"
#include "CNetOption.h"
#include "COstrevan2View.h"
#include "COutputList.h"
#include "COutputWnd.h"
#include "CRheostatOption.h"
#include "CSendDataOption.h"
#include "CSerialOption.h"
#include "CWideStatusBar.h"
#include "HangGuard.h"
#include "TestFiles.h"
#include "console.h"
#include "frame_commands.h"
#include "output_text.h"
#include "private_profile.h"
#include "station_base.h"
#include "station_log.h"
#include "station_window.h"

namespace ostrevan {
namespace {

using namespace std::chrono_literals;
using stationtest::SimulatedMachine;
using stationtest::EnsureApplication;
using stationtest::ProcessUntil;
using stationtest::StationBase;

// How often the day's log holds text.
int TimesLogged(const std::string& logFolder, const std::string& text)
{
    // The date is read once, when the call is made, so the log file chosen is the one for today's
    // local date. localtime_r fills `local` without touching shared state.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string log = testsupport::ReadText(StationLogPath(logFolder, local));
    int times = 0;
    // Each search starts one byte after the previous match, so overlapping matches count: "aa" in
    // "aaa" counts 2. If the text never occurs, the first find returns npos and the count stays 0.
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++times;
    return times;
}

// Reads the column-0 text of every row, top to bottom, so the list matches the order the pane
// shows.
QStringList Lines(const COutputList* list)
{
    QStringList lines;
    for (int row = 0; row < list->rowCount(); ++row)
        lines.push_back(list->item(row, 0)->text());
    return lines;
}

// Each case gives a raw console line, whether SerialListText reports it as shown, and the text it
// leaves. A lone tab is kept, but escape codes followed only by a tab or a newline leave nothing
// to show. An 1100-byte line is cut to 1023 bytes.
TEST(OutputText, ConsoleLinesAreCleanedAsThePaneShowsThem)
{
    const struct {
        std::string line;
        bool shown;
        std::string text;
    } cases[] = {
        {"\t", true, "\t"},
        {"\x1B[K\n", false, ""},
        {"\x1B[32mOK", true, "OK"},
        {"\x1B[1;31mError\x1B[0m here", true, "Error here"},
        {"\x1B[2J\x1B[A", false, ""},
        {"plain", true, "plain"},
        {"\x1B[s\x1B[u\t", false, ""},
        {std::string(1100, 'a'), true, std::string(1023, 'a')},
    };
    for (const auto& c : cases) {
        std::string shown;
        EXPECT_EQ(SerialListText(c.line, shown), c.shown) << c.line;
        if (c.shown) {
            EXPECT_EQ(shown, c.text) << c.line;
        }
    }
    // "中" takes three bytes in UTF-8, so "ab中" is five bytes. A 3-byte limit keeps only whole
    // characters, which gives "ab".
    EXPECT_EQ(CutToBytes("ab中", 3), "ab");
}

// The pane starts with a limit of 10 lines. The error list is read here too, to show it is
// separate from the serial list.
TEST(OutputPane, KeepsTheLineLimitPlusOneOfTheNewestLines)
{
    EnsureApplication();
    COutputWnd pane;
    EXPECT_EQ(pane.LineLimit(), 10);
    pane.SetLineLimit(1000);
    for (int i = 0; i < 1500; ++i)
        pane.AddSerialLine("line " + std::to_string(i));
    pane.AddErrorLine("命令通道断开");
    // Both lists are read only after the flushes, so the checks see the lines the pane has taken
    // in.
    pane.FlushSerialLines();
    pane.FlushErrorLines();
    const QStringList lines = Lines(pane.SerialList());
    // 1500 lines go in and limit plus one are kept, the newest of them: indexes 499 to 1499
    // inclusive make 1001.
    ASSERT_EQ(lines.size(), 1001);
    EXPECT_EQ(lines.front(), "line 499");
    EXPECT_EQ(lines.back(), "line 1499");
    EXPECT_EQ(Lines(pane.ErrorList()), QStringList{"命令通道断开"});
}

TEST(WideStatusBar, StartsRedWithTheDefaultTexts)
{
    EnsureApplication();
    // A new bar has both lamps off, the serial text saying the port is not connected and the
    // serial-number text saying there is none, in pure red. kGoodColour is the dark 0x004040
    // shade.
    CWideStatusBar bar;
    const StatusBarFields fields = bar.Fields();
    EXPECT_FALSE(fields.commandLamp);
    EXPECT_FALSE(fields.dataLamp);
    EXPECT_EQ(fields.serialText, "串口未连接");
    EXPECT_EQ(fields.serialNumberText, "无SN码信息");
    EXPECT_EQ(FromColourValue(fields.serialNumberColour), QColor(255, 0, 0));
    EXPECT_EQ(FromColourValue(kGoodColour), QColor(0, 0x40, 0x40));
}

// The serial number shows whole between the lamps and the serial text,
// in the large font where the bar has room and smaller where it has not.
TEST(WideStatusBar, TheSerialNumberShowsWholeOnANarrowBar)
{
    EnsureApplication();
    CWideStatusBar bar;
    StatusBarFields fields = bar.Fields();
    fields.serialNumberText = "SN: KV20 2600 1234";
    bar.SetFields(fields);
    // At each width the serial number must fit its rectangle and leave 150 pixels at the right for
    // the serial text. It must start at or after x = 170. Example: at 560 the rectangle lies
    // between 170 and 410, so the font may fall toward the 12-pixel floor; from 800 up it must
    // stay at 26 or more.
    for (const int width : {1280, 800, 649, 560}) {
        SCOPED_TRACE(width);
        bar.resize(width, CWideStatusBar::kHeight);
        const QRect place = bar.SerialNumberPlace();
        const QFont font = bar.SerialNumberFont();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(QString::fromStdString(fields.serialNumberText)), place.width());
        EXPECT_LT(place.right(), width - 150);  // the serial text's room
        EXPECT_GE(place.left(), 170);            // after the lamps
        EXPECT_GE(font.pixelSize(), width >= 800 ? 26 : 12);
    }
}

TEST_F(StationWindow, ConsoleLinesAndLinkStateReachTheWindow)
{
    ASSERT_TRUE(LinkedUp());
    // The status bar has to report the serial port as connected before console lines are sent.
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->WideStatusBar()->Fields().serialText == "串口已连接"; }));
    // In the full window the pane's limit is 1000, not the pane's own default of 10.
    EXPECT_EQ(m_Frame->Output()->LineLimit(), 1000);
    m_Console.SendLine("\x1B[32mOK");
    // This line holds only an erase code and a newline, which SerialListText drops, so it must not
    // become a row.
    m_Console.Send("\x1B[K\n");
    m_Console.SendLine("second line");
    // The failure message joins the current rows with "|" to show what did arrive.
    ASSERT_TRUE(ProcessUntil([&] { return Lines(m_Frame->Output()->SerialList()).contains("second line"); })) << Lines(m_Frame->Output()->SerialList()).join("|").toStdString();
    const QStringList lines = Lines(m_Frame->Output()->SerialList());
    EXPECT_TRUE(lines.contains("OK"));
    // No ESC byte may survive in any row.
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains('\x1B')) << line.toStdString();

    // With the network stopped, both lamps must go off and the serial-number text must return to
    // its default. The serial text is checked separately, after the console is unplugged.
    m_Machine.StopNetwork();
    ASSERT_TRUE(ProcessUntil([&] {
        const StatusBarFields fields = m_Frame->WideStatusBar()->Fields();
        return !fields.commandLamp && !fields.dataLamp && fields.serialNumberText == "无SN码信息";
    }));
    m_Console.Unplug();
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->WideStatusBar()->Fields().serialText == "串口未连接"; }));
    // The network is started again and the link must come back up.
    m_Machine.StartNetwork();
    EXPECT_TRUE(LinkedUp());
}

TEST_F(StationWindow, NetworkDialogWritesTheAddressesAndRestartsTheLink)
{
    ASSERT_TRUE(LinkedUp());
    // Before the dialog, the data-channel message has been logged exactly once, by the first
    // link-up.
    ASSERT_EQ(TimesLogged(m_Base.Path() + "/Log", "数据通道已连接"), 1);
    // The connection counts are taken now so that the restart can be seen as a rise in them.
    const int connections = m_Machine.Commands().Connections();
    const int dataConnections = m_Machine.Data().Connections();
    // The lambda edits the next CNetOption dialog's fields before it closes. The address field
    // must show the address the window is linked to.
    AcceptNextDialog<CNetOption>([](CNetOption& dialog) {
        EXPECT_EQ(dialog.findChild<QLineEdit*>("IpAddress")->text(), "127.0.0.1");
        dialog.findChild<QLineEdit*>("IpMask")->setText("255.255.0.0");
        dialog.findChild<QLineEdit*>("IpGateway")->setText("127.0.0.2");
    });
    m_Frame->CommandAction(ID_NET_OPTION)->trigger();
    // The keys are spelled as stored in the profile, including "IP GateWay".
    EXPECT_EQ(ReadProfileString(m_Base.ConfigFile(), "NetworkOption", "IP Mask", "", 32), "255.255.0.0");
    EXPECT_EQ(ReadProfileString(m_Base.ConfigFile(), "NetworkOption", "IP GateWay", "", 32), "127.0.0.2");
    EXPECT_TRUE(ProcessUntil([&] { return m_Machine.Commands().Connections() > connections; }));

    // The restart connects the data channel once, and says so once: the
    // stopped channels' last reports drop nothing.
    EXPECT_TRUE(LinkedUp());
    // The predicate is never true, so this only pumps events for the full 1500 ms. Any late report
    // from the stopped channels has that long to act.
    ProcessUntil([] { return false; }, 1500ms);  // what a stray report would set off
    // Exactly one new data connection: the restart's.
    EXPECT_EQ(m_Machine.Data().Connections(), dataConnections + 1);
    EXPECT_TRUE(m_Frame->Core().DataLinkUp());
    // Two log entries now, one from the first link-up and one from the restart.
    EXPECT_EQ(TimesLogged(m_Base.Path() + "/Log", "数据通道已连接"), 2);
}

TEST_F(StationWindow, SendDataDialogWritesTheCodesAndTheKeepAliveSendsThem)
{
    ASSERT_TRUE(LinkedUp());
    AcceptNextDialog<CSendDataOption>([](CSendDataOption& dialog) {
        // Only the box named "BackInfrared" is left checked, which the profile then stores as the
        // type list {4, 0, 0, 0}.
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            box->setChecked(box->objectName() == "BackInfrared");
    });
    m_Frame->CommandAction(ID_SEND_DATA_OPTION)->trigger();
    std::vector<int> types;
    ReadSendDataTypes(types, m_Base.ConfigFile());
    EXPECT_EQ(types, (std::vector<int>{4, 0, 0, 0}));
    const DATA_REQUEST expected = m_Frame->Core().Data().DataRequest();
    EXPECT_TRUE(ProcessUntil([&] {
        // The machine's state is read under its own lock. The request is compared byte for byte
        // with what the core built from the new choice.
        std::lock_guard lock(m_Machine.state.lock);
        return std::memcmp(&m_Machine.state.dataRequest, &expected, sizeof expected) == 0;
    }));
}

TEST_F(StationWindow, SerialAndRheostatDialogsWriteTheConfiguration)
{
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->WideStatusBar()->Fields().serialText == "串口已连接"; }));
    AcceptNextDialog<CRheostatOption>([](CRheostatOption& dialog) {
        // Only DIR2 is cleared, so DIR2 must read 0 and DIR1 keep 1. A default of -1 tells a
        // missing key from either value.
        dialog.findChild<QCheckBox*>("DIR2")->setChecked(false);
    });
    m_Frame->CommandAction(ID_RHEOSTAT_OPTION)->trigger();
    EXPECT_EQ(ReadProfileInt(m_Base.ConfigFile(), "DignetOption", "DIR2", -1), 0);
    EXPECT_EQ(ReadProfileInt(m_Base.ConfigFile(), "DignetOption", "DIR1", -1), 1);

    AcceptNextDialog<CSerialOption>([](CSerialOption& dialog) {
        // A port name that the link does not list is typed in; after OK the status bar must report
        // the port as not connected.
        dialog.findChild<QComboBox*>("ComName")->setEditText("ttyNONE9");
    });
    m_Frame->CommandAction(ID_SERIAL_OPTION)->trigger();
    EXPECT_EQ(ReadProfileString(m_Base.ConfigFile(), "SerialOption", "ComName", "", 64), "ttyNONE9");
    EXPECT_TRUE(ProcessUntil([&] { return m_Frame->WideStatusBar()->Fields().serialText == "串口未连接"; }));
}

TEST_F(StationWindow, SerialDialogListsTheLinksPortsAndNothingChosenKeepsThePort)
{
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->WideStatusBar()->Fields().serialText == "串口已连接"; }));
    QStringList listed;
    AcceptNextDialog<CSerialOption>([&](CSerialOption& dialog) {
        auto* ports = dialog.findChild<QComboBox*>("ComName");
        for (int i = 0; i < ports->count(); ++i)
            listed << ports->itemText(i);
        // The simulated console's port is the one currently chosen.
        EXPECT_EQ(ports->currentText(), "ttySIM0");
        // Clearing both the index and the edit text leaves no port chosen.
        ports->setCurrentIndex(-1);
        ports->setEditText("");
    });
    m_Frame->CommandAction(ID_SERIAL_OPTION)->trigger();
    EXPECT_TRUE(listed.contains("ttySIM0")) << "the port of the device folder: " << listed.join(",").toStdString();
    // The "-" default would show a missing key. With nothing chosen, the stored port stays ttySIM0
    // and the port stays open.
    EXPECT_EQ(ReadProfileString(m_Base.ConfigFile(), "SerialOption", "ComName", "-", 64), "ttySIM0");
    EXPECT_TRUE(m_Frame->Core().Link().IsSerialPortOpen());
    // A line sent after the dialog closes must still reach the pane.
    m_Console.SendLine("still here");
    EXPECT_TRUE(ProcessUntil([&] { return Lines(m_Frame->Output()->SerialList()).contains("still here"); }));
}

TEST_F(StationWindow, NetworkDialogRefusesTextsThatAreNotAddresses)
{
    const std::string before = testsupport::ReadText(m_Base.ConfigFile());
    // The texts cover too few parts, an empty text, every part out of range, and only the last
    // part at 256.
    for (const QString& text : {QString("192.168"), QString(""), QString("999.999.999.999"), QString("1.2.3.256")}) {
        QString message;
        bool stayedOpen = false;
        // The zero-delay timer fires inside the event loop the dialog runs while trigger() is
        // still running, so the dialog is then the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CNetOption*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>("IpGateway")->setText(text);
            dialog->accept();
            // The refused accept() leaves the dialog visible and without an Accepted result.
            stayedOpen = dialog->isVisible() && dialog->result() != QDialog::Accepted;
            // The warning box is found as a child of the dialog, its text kept and the box closed.
            // reject() then ends the dialog so that trigger() returns.
            for (QMessageBox* box : dialog->findChildren<QMessageBox*>()) {
                message = box->text();
                box->close();
            }
            dialog->reject();
        });
        m_Frame->CommandAction(ID_NET_OPTION)->trigger();
        EXPECT_TRUE(stayedOpen) << text.toStdString();
        EXPECT_EQ(message, "网关不正确，请输入四个0到255之间的数，以“.”隔开！") << text.toStdString();
    }
    // After all four refusals, the configuration file is unchanged byte for byte.
    EXPECT_EQ(testsupport::ReadText(m_Base.ConfigFile()), before);
}

// A learning run holds the command channel for up to two minutes; OK in the
// two dialogs that hand the channel something must not wait for it.
TEST_F(StationWindow, SettingsDialogsDoNotWaitForAnOpenLearningRequest)
{
    ASSERT_TRUE(LinkedUp());
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.learningDelay = std::chrono::hours(1);  // "learn never"
    }
    m_Frame->Core().StartAdaptiveLearning();
    // Exactly one learning request has reached the machine, which will not answer it within the
    // test.
    ASSERT_TRUE(ProcessUntil([&] { return m_Machine.Requests(command::kAdaptiveLearning) == 1; }));

    testsupport::HangGuard guard{std::chrono::seconds(60), "a settings dialog waited for the learning request"};
    int ticks = 0;
    // A 5 ms timer counts ticks; the count only grows while the event loop runs.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    AcceptNextDialog<CSendDataOption>([](CSendDataOption& dialog) {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            box->setChecked(box->objectName() == "FrontWhite");
    });
    m_Frame->CommandAction(ID_SEND_DATA_OPTION)->trigger();
    AcceptNextDialog<CNetOption>([](CNetOption&) {});
    m_Frame->CommandAction(ID_NET_OPTION)->trigger();
    // After both dialogs close, five more ticks must arrive, so the event loop keeps running while
    // the request is open.
    const int shown = ticks;
    EXPECT_TRUE(ProcessUntil([&] { return ticks >= shown + 5; }));
    EXPECT_TRUE(m_Frame->Core().Link().UpgradeWorker().IsLearningBusy()) << "the request is still open";

    // Once the machine lets go, both choices take effect.
    const DATA_REQUEST expected = m_Frame->Core().Data().DataRequest();
    // Restarting the network ends the held request; the "FrontWhite" request must then reach the
    // machine.
    m_Machine.StopNetwork();
    m_Machine.StartNetwork();
    EXPECT_TRUE(ProcessUntil([&] {
        std::lock_guard lock(m_Machine.state.lock);
        return std::memcmp(&m_Machine.state.dataRequest, &expected, sizeof expected) == 0;
    }));
    EXPECT_TRUE(LinkedUp());
}

TEST_F(StationWindow, ChosenLookIsKeptInTheSettingsAndFlashMenusFollowTuning)
{
    m_Frame->CommandAction(ID_LOOK_OFFICE_2007_BLACK)->trigger();
    // The chosen look is stored under its command number and its action is checked.
    EXPECT_EQ(QSettings().value("ApplicationLook").toInt(), ID_LOOK_OFFICE_2007_BLACK);
    EXPECT_TRUE(m_Frame->CommandAction(ID_LOOK_OFFICE_2007_BLACK)->isChecked());
    m_Frame->CommandAction(ID_LOOK_VS_2008)->trigger();
    EXPECT_EQ(QSettings().value("ApplicationLook").toInt(), ID_LOOK_VS_2008);

    // The flash actions sit in a menu. Emitting aboutToShow runs the same enabling the menu gets
    // before it opens.
    auto* menu = qobject_cast<QMenu*>(m_Frame->CommandAction(ID_SAVE_FLASH)->parent());
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    // Saving to flash is disabled unless tuning is on.
    EXPECT_FALSE(m_Frame->CommandAction(ID_SAVE_FLASH)->isEnabled());
    m_Frame->Core().Flags().tuning = true;
    emit menu->aboutToShow();
    EXPECT_TRUE(m_Frame->CommandAction(ID_SAVE_FLASH)->isEnabled());
    EXPECT_TRUE(m_Frame->CommandAction(ID_RELOAD_FLASH)->isEnabled());
    // Tuning is cleared again after the check.
    m_Frame->Core().Flags().tuning = false;
}

// The output pane starts low enough to leave the pages their room; the
// window's size and the pane's height come back at the next start; the
// first start fills the screen.
TEST_F(StationWindow, OutputPaneStartsLowAndTheWindowIsKeptForTheNextStart)
{
    // Removing the stored geometry and state makes the next frame a first start.
    QSettings().remove("WindowGeometry");
    QSettings().remove("WindowState");
    // Without this, closing the frame would end the application before the second frame is built.
    QApplication::setQuitOnLastWindowClosed(false);
    const auto newFrame = [&] {
        // The old frame is destroyed before its replacement is built.
        m_Frame.reset();
        m_Frame = std::make_unique<CMainFrame>(SerialDeviceFolders{m_Console.DeviceNodes(), m_Console.DeviceClass()});
        EXPECT_TRUE(m_Frame->Create());
        m_Frame->ActivateFrame();
        m_Frame->ShowAsLastTime();
    };
    newFrame();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // On a first start the frame is maximized to the screen's available area.
    EXPECT_TRUE(ProcessUntil([&] { return m_Frame->isMaximized() && m_Frame->frameGeometry().size() == screen.size(); }, 5s))
        << m_Frame->frameGeometry().width() << "x" << m_Frame->frameGeometry().height();
    m_Frame->resize(1280, 800);
    EXPECT_TRUE(ProcessUntil([&] { return m_Frame->height() == 800; }, 5s));
    // At 1280×800 the output pane starts about 150 pixels high, within 10.
    EXPECT_NEAR(m_Frame->Output()->height(), 150, 10);

    m_Frame->resize(1100, 700);
    ProcessUntil([&] { return m_Frame->height() == 700; }, 5s);
    m_Frame->resizeDocks({m_Frame->Output()}, {260}, Qt::Vertical);
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->Output()->height() == 260; }, 5s));
    // Closing the frame ends the first start; the next frame must show the size and pane height
    // set here.
    m_Frame->close();

    newFrame();
    // The second start brings back the 1100×700 size and the 260-pixel pane.
    EXPECT_TRUE(ProcessUntil([&] { return m_Frame->size() == QSize(1100, 700); }, 5s)) << m_Frame->width() << "x" << m_Frame->height();
    EXPECT_TRUE(ProcessUntil([&] { return m_Frame->Output()->height() == 260; }, 5s)) << m_Frame->Output()->height();
    // The stored window is removed again so that later tests start without it.
    QSettings().remove("WindowGeometry");
    QSettings().remove("WindowState");
}

TEST_F(StationWindow, MenusAndTabsCarryTheirTextsUnderTheirNumbers)
{
    const std::pair<int, const char*> commands[] = {
        {ID_SERIAL_OPTION, "串口配置"},
        {ID_NET_OPTION, "网络配置"},
        {ID_RUNCASH_OPTION, "走钞保存数据项"},
        {ID_SEND_DATA_OPTION, "网络数据发送类型"},
        {ID_RHEOSTAT_OPTION, "数字电位器调试项"},
        {ID_SAVE_FLASH, "将校准结果存入flash"},
        {ID_RELOAD_FLASH, "从flash中重载校准结果"},
        {ID_VIEW_STATUS_BAR, "状态栏(&S)"},
        {ID_LOOK_WINDOWS_2000, "Windows 2000(&2)"},
        {ID_LOOK_OFFICE_XP, "Office XP(&X)"},
        {ID_LOOK_WINDOWS_XP, "Windows XP(&W)"},
        {ID_LOOK_OFFICE_2003, "Office 2003(&3)"},
        {ID_LOOK_VS_2005, "Visual Studio 200&5"},
        {ID_LOOK_VS_2008, "Visual Studio 200&8"},
        {ID_LOOK_OFFICE_2007_BLUE, "蓝色样式(&B)"},
        {ID_LOOK_OFFICE_2007_BLACK, "黑色样式(&L)"},
        {ID_LOOK_OFFICE_2007_SILVER, "银色样式(&S)"},
        {ID_LOOK_OFFICE_2007_AQUA, "水绿色样式(&A)"},
        {ID_LOOK_WINDOWS_7, "Windows 7(&D)"},
        {ID_APP_ABOUT, "关于 Ostrevan2(&A)..."},
    };
    // Each action's text, including its "&" mnemonic, and the number in its data must match its
    // command number.
    for (const auto& [id, text] : commands) {
        const QAction* action = m_Frame->CommandAction(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->text(), text) << id;
        EXPECT_EQ(action->data().toInt(), id);
    }

    const auto* tabs = m_Frame->View()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    const std::pair<int, const char*> captions[] = {{tab::kDebug, "调试"},
                                                    {tab::kSettings, "设置"},
                                                    {tab::kRunCash, "走钞"},
                                                    {tab::kUpgrade, "升级"},
                                                    {tab::kTypeIn, "比对"}};
    // There are exactly five tabs, and each tab constant is that page's tab index.
    ASSERT_EQ(tabs->count(), 5);
    for (const auto& [index, caption] : captions)
        EXPECT_EQ(tabs->tabText(index), caption) << index;
}

TEST_F(StationWindow, TabRulesFollowTheTypeInAndUpgradeStates)
{
    COstrevan2View* view = m_Frame->View();
    FrameCore& core = m_Frame->Core();
    view->ChooseTab(tab::kTypeIn);
    // Choosing the type-in tab turns type-in mode on.
    EXPECT_TRUE(core.Flags().typeInMode);
    core.TypeInEntry(true);
    view->ChooseTab(tab::kUpgrade);
    // Leaving for the upgrade tab clears both type-in mode and entry.
    EXPECT_FALSE(core.Flags().typeInMode);
    EXPECT_FALSE(core.Flags().entry);

    core.Flags().upgrading = true;
    view->ChooseTab(tab::kDebug);
    // While upgrading, a switch request is refused: the view stays on the upgrade tab and shows a
    // warning box.
    EXPECT_EQ(view->CurrentTab(), tab::kUpgrade);
    auto* refusal = m_Frame->findChild<QMessageBox*>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), "正在升级，请不要切换至其它界面");
    refusal->close();
    core.Flags().upgrading = false;
    // With upgrading cleared the switch goes through, and only the chosen page is visible.
    view->ChooseTab(tab::kDebug);
    EXPECT_EQ(view->CurrentTab(), tab::kDebug);
    EXPECT_TRUE(view->Page(tab::kDebug)->isVisible());
    EXPECT_FALSE(view->Page(tab::kUpgrade)->isVisible());
}

}  // namespace
}  // namespace ostrevan
