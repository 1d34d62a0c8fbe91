// The debug page in the station's window on the offscreen platform: the
// potentiometer display as drawn, the light test, tuning on the assembly
// line with a scripted prompter, the scheme combo and the parameter fetch.

#include <gtest/gtest.h>

#include <filesystem>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "CDebugDlg.h"
#include "CDignetSettingDlg.h"
#include "CGraphicDebugRheostat.h"
#include "COperateResult.h"
#include "COstrevan2View.h"
#include "cis_adjust_option.h"
#include "station_window.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wraps pixelColor so that the exact-colour checks read as plain comparisons.
QColor Pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Whether any pixel of the area is close to colour.
bool AreaHas(const QImage& image, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each channel may differ from the target by up to 39, so anti-aliased edges of text
            // and frames still match.
            if (std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40
                && std::abs(pixel.blue() - colour.blue()) < 40)
                return true;
        }
    }
    return false;
}

TEST(DebugPageDisplay, ShowsTheDirValuesFramedAndColouredByState)
{
    EnsureApplication();
    testsupport::TempFolder base;
    CDebugDlg page;
    page.MovePage(QRect(0, 0, 1000, 700));  // a display of 730 x 445: 4 columns, 7 rows
    page.show();

    CMachineData store;
    MACHINE_STATE state;
    // values holds 4-byte words, so 108 / 4 is word 27; the display shows that word in IR1, item
    // 0.
    state.values[108 / 4] = 1234;  // IR1
    // States 0 to 3, with 2 and 3 repeated, cover each colour rule: 0 or 1 yellow, 2 green, 3 red.
    const std::uint32_t states[] = {0, 1, 2, 3, 2, 3};
    for (std::size_t k = 0; k < 6; ++k) {
        state.potentiometers.channels[k].state = states[k];
        // DIR values are 2000 + k, so DIR3 (k = 2) shows 2002 in item 8, and DIR4's state 3 sits
        // in item 9.
        state.potentiometers.values[k] = 2000 + static_cast<std::uint32_t>(k);
    }
    store.SetMachineState(state);
    page.UpdatePage(update::kStore, store);
    const auto& items = page.Display()->Items();
    EXPECT_EQ(items[0].value, 1234);
    EXPECT_EQ(items[8].value, 2002);
    EXPECT_EQ(items[9].state, 3);

    const QImage image = page.Display()->grab().toImage();
    // The grid is recomputed from the grabbed image's own size, so the cell geometry matches what
    // the display drew.
    const RheostatGrid grid = RheostatGridFor(image.width(), image.height());
    ASSERT_EQ(grid.columns, 4);
    auto cell = [&](int item) {
        // Item n sits in column n % columns and row n / columns, with the grid starting one pixel
        // from the top.
        return QRect((item % grid.columns) * grid.cellWidth, 1 + (item / grid.columns) * grid.rowHeight,
                     grid.cellWidth, grid.rowHeight);
    };
    const QColor green(0, 255, 0), yellow(255, 255, 0), red(255, 0, 0);
    for (int k = 0; k < 6; ++k) {
        const QRect area = cell(kFirstDirItem + k);
        // One pixel in from a DIR cell's left edge, at mid height, lies on its green frame line.
        EXPECT_EQ(Pixel(image, area.left() + 1, area.top() + area.height() / 2), green) << "frame of DIR" << k + 1;
        const QRect value(area.left() + 5, area.top(), area.width() - 10, 40);
        const QColor expected = states[k] == 3 ? red : (states[k] < 2 ? yellow : green);
        EXPECT_TRUE(AreaHas(image, value, expected)) << "DIR" << k + 1;
        if (states[k] == 2) {
            // A green state-2 value must carry no red at all, not merely some green.
            EXPECT_FALSE(AreaHas(image, value, red)) << "DIR" << k + 1;
        }
    }
    // IR1 is not framed.
    EXPECT_EQ(Pixel(image, cell(0).left() + 1, cell(0).top() + cell(0).height() / 2), QColor(Qt::black));
}

// Where the display draws a cell's value and name, and the frames of the
// DIR cells: on pages from the smallest (an 800 x 600 screen, where the
// display has ten short rows) to a large screen's, with the widest values,
// each text lies inside its own cell's frame, apart from the other text of
// the cell. Names and values are nowhere smaller than on the smallest page,
// and never below 13 pixels.
TEST(DebugPageDisplay, ValuesAndNamesStayApartInsideTheirCellsOnEveryScreen)
{
    EnsureApplication();
    CDebugDlg page;
    CMachineData store;
    MACHINE_STATE state;
    // 8888 is used as the widest value to stress the layout.
    for (auto& value : state.values)
        value = 8888;
    for (std::size_t k = 0; k < 6; ++k) {
        state.potentiometers.channels[k].state = static_cast<std::uint32_t>(k % 2);  // "8888↑", "8888↓"
        state.potentiometers.values[k] = 8888;
    }
    store.SetMachineState(state);
    page.UpdatePage(update::kStore, store);
    const char* const names[] = {"IR1", "IR2", "IR3", "IR4", "IR5", "IR6", "DIR1", "DIR2", "DIR3", "DIR4",
                                 "DIR5", "DIR6", "EIR1", "EIR2", "EIR3", "EIR4", "EIR5", "EIR6", "EIR7", "BM",
                                 "HD", "LM", "RM", "LSM", "RSM", "UV", "UVL", "UVR"};
    ASSERT_EQ(page.Display()->Items().size(), std::size(names));
    // Gives each item its real channel name, so the width of the names is tested too.
    for (std::size_t i = 0; i < std::size(names); ++i)
        page.Display()->Items()[i].name = names[i];
    const CGraphicDebugRheostat& display = *page.Display();
    const auto lookOn = [&](QSize size) {
        // The page is never shrunk below its minimum size, so the smallest page checked is exactly
        // that minimum.
        page.MovePage(QRect(QPoint(0, 0), size.expandedTo(page.minimumSize())));
        // Returns the fonts the display would choose for the grid at its current size.
        return CGraphicDebugRheostat::LookFor(RheostatGridFor(display.width(), display.height()));
    };
    const CGraphicDebugRheostat::CellLook smallest = lookOn(page.minimumSize());
    // Sweeps widths in steps of 97 pixels and heights in steps of 5, from the minimum to a large
    // screen.
    for (int width = page.minimumWidth(); width <= 1900; width += 97) {
        for (int height = page.minimumHeight(); height <= 1000; height += 5) {
            const CGraphicDebugRheostat::CellLook look = lookOn(QSize(width, height));
            SCOPED_TRACE(std::to_string(display.width()) + "x" + std::to_string(display.height()));
            const RheostatGrid grid = RheostatGridFor(display.width(), display.height());
            ASSERT_GE(look.valueFont.pixelSize(), smallest.valueFont.pixelSize());
            ASSERT_GE(look.nameFont.pixelSize(), smallest.nameFont.pixelSize());
            ASSERT_GE(look.nameFont.pixelSize(), 13);
            ASSERT_GE(look.valueFont.pixelSize(), 13);
            for (int i = 0; i < static_cast<int>(display.Items().size()); ++i) {
                SCOPED_TRACE(display.Items()[static_cast<std::size_t>(i)].name);
                const CGraphicDebugRheostat::CellPlaces places = display.PlacesOf(i);
                // Inside the frame of the cell (drawn or not), clear of its lines.
                const QRect cell((i % grid.columns) * grid.cellWidth, 1 + (i / grid.columns) * grid.rowHeight,
                                 grid.cellWidth, grid.rowHeight);
                // Two pixels in from the left, one from the top and right, two from the bottom:
                // strictly inside the DIR frame, whose lines run from left + 1 to right and from
                // top to bottom - 1.
                const QRect inside(QPoint(cell.left() + 2, cell.top() + 1), QPoint(cell.right() - 1, cell.bottom() - 2));
                const auto shown = [](const QRect& r) {
                    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x())
                        + "," + std::to_string(r.y());
                };
                ASSERT_TRUE(inside.contains(places.value)) << "value " << shown(places.value) << " in " << shown(inside);
                ASSERT_TRUE(inside.contains(places.name)) << "name " << shown(places.name) << " in " << shown(inside);
                ASSERT_FALSE(places.value.intersects(places.name));
                const bool dir = i >= kFirstDirItem && i < kFirstDirItem + 6;
                // Only the six DIR cells have a frame, and each frame is inset from its cell as
                // asserted below.
                ASSERT_EQ(places.frame.isNull(), !dir);
                if (dir) {
                    ASSERT_EQ(places.frame,
                              QRect(QPoint(cell.left() + 1, cell.top()), QPoint(cell.right(), cell.bottom() - 1)));
                }
            }
        }
    }
}

TEST(DebugPageDisplay, IndicatorsFollowTheFlagsAndTheSchemeResult)
{
    EnsureApplication();
    CDebugDlg page;
    CMachineData store;
    DEVICE_STATUS status;
    // Sets the kCisMaker status word to 2; the maker's name is expected in edit 1136.
    status.words[DEVICE_STATUS::kCisMaker] = 2;
    store.SetDeviceStatus(status);
    store.SetFlags({0, 2, {}, 0});
    store.SetSchemeResult(1);
    page.UpdatePage(update::kResultFlags, store);
    page.UpdatePage(update::kSchemeResult, store);
    EXPECT_EQ(page.Indicator(0)->State(), 2);
    EXPECT_EQ(page.Indicator(1)->State(), 1);
    EXPECT_EQ(page.Indicator(2)->State(), 0);
    EXPECT_EQ(static_cast<QLineEdit*>(page.Control(1136))->text(), "东芝");

    // At 30 x 30, pixel (5, 15) falls on the disc and (15, 15) at the centre of the cross.
    page.Indicator(1)->resize(30, 30);
    const QImage cross = page.Indicator(1)->grab().toImage();
    EXPECT_GT(cross.pixelColor(5, 15).red(), 180);  // red disc
    EXPECT_EQ(cross.pixelColor(15, 15), QColor(Qt::white));  // white cross
}

class DebugPage : public StationWindow {
protected:
    DebugPage()
    {
        m_Frame->resize(1280, 800);  // the window's size on a small screen
        // Tests rely on cell geometry, so they wait until layout has given the display its real
        // height.
        ProcessUntil([&] { return Page().Display()->height() > 150; }, 2s);
    }

    // The view's debug tab is taken to be the CDebugDlg.
    CDebugDlg& Page() { return *static_cast<CDebugDlg*>(m_Frame->View()->Page(tab::kDebug)); }
    template <class T = QWidget>
    T* Control(int id) { return static_cast<T*>(Page().Control(id)); }
    void Click(int id) { Control<QAbstractButton>(id)->click(); }
    // Returns the frame's first message box child, or null while none is shown.
    QMessageBox* Box() { return m_Frame->findChild<QMessageBox*>(); }

    // Double clicks the middle of display cell n.
    void DoubleClickCell(int n)
    {
        CGraphicDebugRheostat* display = Page().Display();
        const RheostatGrid grid = RheostatGridFor(display->width(), display->height());
        const QPoint inDisplay((n % grid.columns) * grid.cellWidth + grid.cellWidth / 2,
                               (n / grid.columns) * grid.rowHeight + grid.rowHeight / 2);
        const QPointF at = display->mapTo(&Page(), inDisplay);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, Page().mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&Page(), &event);
    }

    std::uint32_t MachineRecordValue(int record)
    {
        // The simulated machine's state is shared with its network thread, so it is read under its
        // lock.
        std::lock_guard lock(m_Machine.state.lock);
        return m_Machine.state.state.potentiometers.values[static_cast<std::size_t>(record)];
    }
};

TEST_F(DebugPage, DoubleClickOnADirCellSetsItsVoltage)
{
    ASSERT_TRUE(LinkedUp());
    AcceptNextDialog<CDignetSettingDlg>([](CDignetSettingDlg& dialog) {
        dialog.findChild<QLineEdit*>("1066")->setText("4500");
    });
    DoubleClickCell(kFirstDirItem + 2);  // DIR3
    // Waits until the machine's own record holds the value entered for DIR3.
    ASSERT_TRUE(ProcessUntil([&] { return MachineRecordValue(kDirRecordIndex[2]) == 4500; }));

    AcceptNextDialog<CDignetSettingDlg>([](CDignetSettingDlg& dialog) {
        dialog.findChild<QLineEdit*>("1066")->setText("900");
    });
    DoubleClickCell(kFirstDirItem + 5);  // DIR6
    // Entering 900 for DIR6 leaves the machine's record at 1100, not at 900.
    ASSERT_TRUE(ProcessUntil([&] { return MachineRecordValue(kDirRecordIndex[5]) == 1100; }));

    // Other cells open nothing.
    bool opened = false;
    // The zero timer fires from the event loop after the double click; if the click had opened a
    // dialog, it would be the active modal widget by then.
    QTimer::singleShot(0, [&] { opened = QApplication::activeModalWidget() != nullptr; });
    DoubleClickCell(0);
    // The predicate never holds, so this spins the event loop for the full 100 ms.
    ProcessUntil([] { return false; }, 100ms);
    EXPECT_FALSE(opened);
}

TEST_F(DebugPage, LightTestSwapsItsButtonsExceptForTheCycle)
{
    ASSERT_TRUE(LinkedUp());
    EXPECT_EQ(Page().LightCode(), 7);
    // With the default code 7 the button starts the light cycle, and it stays visible and enabled
    // instead of swapping.
    Click(1010);
    ASSERT_TRUE(ProcessUntil([&] { return m_Machine.Requests(command::kLightCycle) == 1; }));
    EXPECT_TRUE(Control(1010)->isVisibleTo(&Page()));
    EXPECT_TRUE(Control(1010)->isEnabled());

    Click(1017);  // lower CIS, green
    EXPECT_EQ(Page().LightCode(), 4);
    Click(1010);
    // Code 4 sends a light-on request with side 0 and colour 1.
    ASSERT_TRUE(ProcessUntil([&] { return m_Machine.Requests(command::kLightOn) == 1; }));
    {
        std::lock_guard lock(m_Machine.state.lock);
        EXPECT_EQ(m_Machine.state.light.side, 0);
        EXPECT_EQ(m_Machine.state.light.colour, 1);
    }
    // While a light is on, 1057 replaces 1010 and buttons 1006 and 1011 are disabled.
    EXPECT_FALSE(Control(1010)->isVisibleTo(&Page()));
    EXPECT_TRUE(Control(1057)->isVisibleTo(&Page()));
    EXPECT_FALSE(Control(1006)->isEnabled());
    EXPECT_FALSE(Control(1011)->isEnabled());

    Click(1057);
    ASSERT_TRUE(ProcessUntil([&] { return m_Machine.Requests(command::kLightOff) == 1; }));
    EXPECT_TRUE(Control(1010)->isVisibleTo(&Page()));
    EXPECT_TRUE(Control(1006)->isEnabled());
    EXPECT_TRUE(Control(1011)->isEnabled());

    // Without the machine the stop button says so and the page stays locked.
    Click(1010);
    ASSERT_TRUE(ProcessUntil([&] { return m_Machine.Requests(command::kLightOn) == 2; }));
    m_Machine.StopNetwork();
    ASSERT_TRUE(ProcessUntil([&] { return !m_Frame->Core().IsConnected(); }));
    // With the link down, pressing the stop button shows a message, and the page stays in its lit
    // state.
    Click(1057);
    ASSERT_TRUE(ProcessUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(Box()->text(), "网络未连接！");
    EXPECT_TRUE(Control(1057)->isVisibleTo(&Page()));
    EXPECT_FALSE(Control(1006)->isEnabled());
}

TEST_F(DebugPage, AssemblyLineTuningAsksAboutFailingChannelsAndEnds)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        // DIR2 and DIR5 are set to fail before linking up, so the first tuning run reports them.
        m_Machine.state.failingRecords[kDirRecordIndex[1]] = true;
        m_Machine.state.failingRecords[kDirRecordIndex[4]] = true;
    }
    ASSERT_TRUE(LinkedUp());
    std::vector<std::string> questions;
    m_Frame->SetPrompter([&](const std::string& text, MessageIcon) {
        questions.push_back(text);
        // Answers yes to the first prompt and no to the retry question, which ends the tuning.
        return questions.size() == 1;  // paper in, then give up
    });
    Click(1075);
    // Indicator 1 shows state 4 as soon as tuning starts.
    EXPECT_EQ(Page().Indicator(1)->State(), 4);
    EXPECT_TRUE(Control(1078)->isVisibleTo(&Page()));
    ASSERT_TRUE(ProcessUntil([&] { return questions.size() == 2; }));
    EXPECT_EQ(questions[0], "请放入校准纸，开始自动校准");
    // The failure question lists channels 2 and 5, matching the two failing records.
    EXPECT_EQ(questions[1], "校准失败：红外2,5 是否重新校准？");
    ASSERT_TRUE(ProcessUntil([&] { return Control(1075)->isVisibleTo(&Page()); }));
    EXPECT_FALSE(Control(1078)->isVisibleTo(&Page()));
    EXPECT_EQ(Page().Indicator(1)->State(), 2);  // the machine's flag is 0: not yet calibrated
    EXPECT_FALSE(m_Frame->Core().Flags().tuning);
    // The display shows the failed channels' state.
    EXPECT_EQ(Page().Display()->Items()[kFirstDirItem + 1].state, 3);
    EXPECT_EQ(Page().Display()->Items()[kFirstDirItem + 4].state, 3);
    EXPECT_EQ(Page().Display()->Items()[kFirstDirItem].state, 2);

    // Without the machine the button says so in its own words.
    m_Machine.StopNetwork();
    ASSERT_TRUE(ProcessUntil([&] { return !m_Frame->Core().IsConnected(); }));
    ASSERT_TRUE(Control(1075)->isEnabled());
    Click(1075);
    ASSERT_TRUE(ProcessUntil([&] { return Box() != nullptr; }));
    // This message uses different wording from the light test's disconnected message.
    EXPECT_EQ(Box()->text(), "网络未连通！");
    EXPECT_TRUE(Control(1075)->isVisibleTo(&Page()));
}

TEST_F(DebugPage, SchemeComboAppliesTheChosenScheme)
{
    ASSERT_TRUE(LinkedUp());
    ASSERT_TRUE(ProcessUntil([&] { return Page().Indicator(2)->State() == 0; }));
    auto* combo = Control<QComboBox>(1165);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "标准");
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.settings.body.fill(0);
    }
    // The write count is taken first, so the wait below counts only the write caused by this
    // choice.
    const int writes = m_Machine.Requests(command::kWriteSettings);
    combo->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user's pick
    // would.
    emit combo->activated(2);
    EXPECT_EQ(Control<QLabel>(1166)->text(), "当前方案：银行柜台");
    std::string name;
    // The chosen scheme's name is stored in the settings file at once, before the machine write
    // completes.
    ReadSchemeName(m_Base.ConfigFile(), name);
    EXPECT_EQ(name, "银行柜台");
    ASSERT_TRUE(ProcessUntil([&] { return m_Machine.Requests(command::kWriteSettings) == writes + 1; }));
    ASSERT_TRUE(ProcessUntil([&] { return Page().Indicator(2)->State() == 0; }));

    combo->setCurrentIndex(0);
    emit combo->activated(0);
    // Index 0 means no scheme, and the name stored for it is "不配置".
    EXPECT_EQ(Control<QLabel>(1166)->text(), "不自动下载方案");
    ReadSchemeName(m_Base.ConfigFile(), name);
    EXPECT_EQ(name, "不配置");
}

TEST_F(DebugPage, CisModelIsStoredByItsPlaceInTheList)
{
    auto* combo = Control<QComboBox>(1164);
    const QStringList models = {"华菱8M", "华菱16M", "外币机8M", "外币机16M"};
    ASSERT_EQ(combo->count(), models.size());
    for (int k = 0; k < combo->count(); ++k)
        EXPECT_EQ(combo->itemText(k), models[k]);
    combo->setCurrentIndex(3);
    emit combo->activated(3);
    // The model is stored as its index in the list; the -1 default would show that the key is
    // absent.
    EXPECT_EQ(ReadProfileInt(m_Base.ConfigFile(), "CISAdjustOption", "CISType", -1), 3);
    EXPECT_EQ(CurrentCisAdjust().cisType, 3);
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_EQ(CurrentCisAdjust().cisType, 0);
}

TEST_F(DebugPage, ParameterButtonWritesTheMachinesBlock)
{
    ASSERT_TRUE(LinkedUp());
    {
        std::lock_guard lock(m_Machine.state.lock);
        // Words 0 and 4143 are the ends of a 4144-word block.
        m_Machine.state.cisParameters.words[0] = 0x11223344;
        m_Machine.state.cisParameters.words[4143] = 0x55667788;
    }
    Click(1163);
    ASSERT_TRUE(ProcessUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(Box()->text(), "CIS参数保存成功！");
    const fs::path file = fs::path(m_Base.Path()) / "CISParameter.bin";
    // 4144 words of 4 bytes each make 16576 bytes, so the whole block reached the file.
    ASSERT_EQ(fs::file_size(file), 16576u);
}

TEST_F(DebugPage, ClosingTheWindowDuringAPollIsClean)
{
    ASSERT_TRUE(LinkedUp());
    Click(1073);  // normal tuning
    Click(1001);
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->Core().Flags().tuning; }));
    // Two state reads prove that polling is running before replies are slowed.
    ASSERT_TRUE(ProcessUntil([&] { return m_Machine.Requests(command::kReadMachineState) >= 2; }));
    m_Machine.Commands().SetReplyDelay(300ms);
    m_Machine.Commands().InjectFault(machinesim::CommandFault::LateReply, command::kReadMachineState, 10);
    // Replies now take 300 ms, so after 250 ms a state poll is still waiting when the window goes.
    ProcessUntil([] { return false; }, 250ms);
    // Destroys the window while that poll is pending.
    m_Frame.reset();
    std::lock_guard lock(m_Machine.state.lock);
    // Closing the window took the machine out of rheostat debug mode despite the pending poll.
    EXPECT_FALSE(m_Machine.state.rheostatDebug);
}

}  // namespace
}  // namespace ostrevan
