// The main window under a window manager (openbox) on an X server of the
// test's own, used as a user uses it: its frame dragged, maximised with a
// double click on its title bar, dialogs opened from the menus and buttons
// and closed again, tabs clicked. While the program runs only the user and
// the content's needs move or size the window.

#include "Stm32IspPage.h"
#include "TAboutBox.h"
#include "TVadokispForm.h"

#include "TestFiles.h"
#include "WaitFor.h"
#include "XWindows.h"
#include "desktop_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimvo {
namespace {

using testsupport::XdoTool;
using testsupport::XFrame;

constexpr int WaitMs = 10000;

std::string Point(QPoint global)
{
    return std::to_string(global.x()) + " " + std::to_string(global.y());
}

// The window's frame as the window manager shows it, once it has settled
// (the same twice, 200 ms apart).
std::optional<XFrame> SettledFrame(const QWidget& window)
{
    std::optional<XFrame> last;
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(200);
        const std::optional<XFrame> now = testsupport::WindowFrame(static_cast<std::uint32_t>(window.winId()));
        if (now && last && *now == *last)
            return now;
        last = now;
    }
    return last;
}

void Click(QPoint global)
{
    ASSERT_TRUE(XdoTool("mousemove " + Point(global) + " click 1"));
}

void ClickWidget(const QWidget& widget, QPoint at)
{
    Click(widget.mapToGlobal(at));
}

// Runs act on the next modal dialog once it is shown and has the focus
// (the dialogs run their own event loop; the test acts from within it).
void WhenModalShows(const std::function<void(QWidget&)>& act, bool& done)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, &done] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isActiveWindow())
            return;
        poll->stop();
        poll->deleteLater();
        act(*dialog);
        done = true;
    });
    poll->start(50);
}

// Opens a menu of the menu bar and clicks one of its items.
void ClickMenuItem(const TVadokispForm& form, QMenu& menu, QAction& item)
{
    ClickWidget(*form.menuBar(), form.menuBar()->actionGeometry(menu.menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&menu] { return menu.isVisible(); }, WaitMs));
    QTest::qWait(100);
    ClickWidget(menu, menu.actionGeometry(&item).center());
}

void PressEscape(QWidget&)
{
    XdoTool("key Escape");
}

// Clicks an item of the STM32 page's settings menu.
void ClickSettingItem(TVadokispForm& form, const char* name)
{
    form.PageControl1->setCurrentWidget(form.tsSTMISP);
    QPushButton& guide = *form.tsSTMISP->btnSettingGuide;
    ClickWidget(guide, guide.rect().center());
    QMenu& popup = *form.PopupMenuAdvance;
    ASSERT_TRUE(QTest::qWaitFor([&popup] { return popup.isVisible(); }, WaitMs));
    QTest::qWait(100);
    QAction* item = popup.findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(item, nullptr);
    ClickWidget(popup, popup.actionGeometry(item).center());
}

// A dialog the user opens and closes again.
struct DialogCase {
    const char* what;
    std::function<void(TVadokispForm&)> open;
    std::function<void(QWidget&)> close;
};

std::vector<DialogCase> DialogCases()
{
    return {
        {"About, OK",
         [](TVadokispForm& form) { ClickMenuItem(form, *form.menuHelp, *form.N10); },
         [](QWidget& box) {
             const auto* ok = box.findChild<QPushButton*>(QStringLiteral("OKButton"));
             if (ok != nullptr)
                 ClickWidget(*ok, ok->rect().center());
         }},
        {"the file dialog, Esc",
         [](TVadokispForm& form) { ClickWidget(*form.bitbtnOpenFile, form.bitbtnOpenFile->rect().center()); },
         PressEscape},
        {"the STM32 option bytes, Esc",
         [](TVadokispForm& form) { ClickSettingItem(form, "menuSTM32FSettingOptions"); },
         PressEscape},
    };
}

class DesktopGeometryTest : public test::DesktopWindowManagerTest {
protected:
    // The window as it comes up with the last close's place and size.
    void StartWith(const std::string& savedGeometry)
    {
        testsupport::WriteFile(options_.SettingsPath, "[FileSetting]\nlanguage=1\n[FormWindow]\n" + savedGeometry);
        form_ = std::make_unique<TVadokispForm>(options_);
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        ASSERT_TRUE(SettledFrame(*form_).has_value());
    }

    // The frame's bottom right corner dragged by (dx, dy), as the user
    // makes the window larger or smaller.
    void DragCorner(int dx, int dy)
    {
        const XFrame f = *SettledFrame(*form_);
        const QPoint from(f.Left + f.FrameWidth - 2, f.Top + f.FrameHeight - 2);
        std::string steps = "mousemove " + Point(from) + " mousedown 1";
        for (int i = 1; i <= 5; ++i)
            steps += " mousemove " + Point(from + QPoint(dx * i / 5, dy * i / 5)) + " sleep 0.05";
        ASSERT_TRUE(XdoTool(steps + " mouseup 1"));
    }

    // Maximises or restores the window as a user does.
    void DoubleClickTitle()
    {
        const XFrame f = *SettledFrame(*form_);
        ASSERT_TRUE(XdoTool("mousemove " + Point(QPoint(f.Left + f.FrameWidth / 2, f.Top + 8))
                            + " click --repeat 2 --delay 100 1"));
    }

    std::unique_ptr<TVadokispForm> form_;
};

// Where the user left the window, normal or maximised, it stays when a
// dialog has been opened and closed: the About box, the file dialog and an
// option dialog. (The place saved at the last close is for the next start.)
TEST_F(DesktopGeometryTest, ClosingADialogLeavesTheWindowWhereTheUserLeftIt)
{
    StartWith("WindowClientHeight96=552\nWindowClientWidth96=795\nWindowLeft96=1\nWindowTop96=56\n");
    const XFrame started = *SettledFrame(*form_);
    DragCorner(167, 73);
    const XFrame dragged = *SettledFrame(*form_);
    ASSERT_NE(dragged.ClientWidth, started.ClientWidth) << "the drag did not resize the window";
    for (const bool maximised : {false, true}) {
        if (maximised) {
            DoubleClickTitle();
            ASSERT_TRUE(QTest::qWaitFor([this] { return form_->isMaximized(); }, WaitMs));
        }
        for (const DialogCase& c : DialogCases()) {
            SCOPED_TRACE(std::string(c.what) + (maximised ? ", maximised" : ", normal"));
            const XFrame before = *SettledFrame(*form_);
            bool closed = false;
            WhenModalShows(c.close, closed);
            c.open(*form_);
            ASSERT_TRUE(QTest::qWaitFor([&closed] { return closed; }, WaitMs));
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, WaitMs));
            const XFrame after = *SettledFrame(*form_);
            EXPECT_EQ(after, before);
            EXPECT_EQ(form_->isMaximized(), maximised);
        }
    }
    form_->close();
}

// A dialog opened again comes up where it was the first time.
TEST_F(DesktopGeometryTest, TheSerialNumberDialogOpensAgainAtItsPlace)
{
    StartWith("WindowClientHeight96=552\nWindowClientWidth96=795\nWindowLeft96=100\nWindowTop96=80\n");
    std::vector<XFrame> shown;
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        bool closed = false;
        WhenModalShows(
            [&shown](QWidget& dialog) {
                if (const std::optional<XFrame> frame = SettledFrame(dialog))
                    shown.push_back(*frame);
                PressEscape(dialog);
            },
            closed);
        ClickSettingItem(*form_, "menuSerialNo");
        ASSERT_TRUE(QTest::qWaitFor([&closed] { return closed; }, WaitMs));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, WaitMs));
    }
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], shown[0]);
    form_->close();
}

// A window the user made smaller than its content (it then scrolls) keeps
// that size when a tab is clicked, whichever it is.
TEST_F(DesktopGeometryTest, ATabClickLeavesAWindowTheUserMadeSmallAsItIs)
{
    StartWith("WindowClientHeight96=552\nWindowClientWidth96=795\nWindowLeft96=100\nWindowTop96=80\n");
    for (const QPoint drag : {QPoint(-195, -174), QPoint(-151, 0)}) {
        DragCorner(drag.x(), drag.y());
        const XFrame small = *SettledFrame(*form_);
        SCOPED_TRACE(std::to_string(small.ClientWidth) + "x" + std::to_string(small.ClientHeight));
        QTabBar& tabs = *form_->PageControl1->tabBar();
        for (int tab : {2, 1, 3, 0, 2}) {
            SCOPED_TRACE("tab " + std::to_string(tab));
            // On the part of the tab that shows (the content scrolls).
            const QRect shown = tabs.tabRect(tab).intersected(tabs.visibleRegion().boundingRect());
            ASSERT_FALSE(shown.isEmpty());
            ClickWidget(tabs, shown.center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return form_->PageControl1->currentIndex() == tab; }, WaitMs));
            EXPECT_EQ(*SettledFrame(*form_), small);
        }
    }
    form_->close();
}

}  // namespace
}  // namespace brimvo
