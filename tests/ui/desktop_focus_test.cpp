// Where the keyboard goes in the main window on a real X server of the
// test's own (Xvfb), clicked at and typed into through it as a user would:
// a click on something that takes no input (blank space, a label, a group
// box) leaves the focus where it was, and the letters typed next go on
// into the edit, not to the window's hot keys.

#include "AppMessageBox.h"
#include "HandheldPage.h"
#include "LpcIspPage.h"
#include "Stm32IapPage.h"
#include "Stm32IspPage.h"
#include "TVadokispForm.h"
#include "rscom.h"

#include "TestFiles.h"
#include "desktop_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <optional>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using testsupport::XdoTool;

// Counts the key presses that reach the control with the focus (or the
// window, when no control has it): each letter typed counts once.
class KeyCounter : public QObject {
public:
    explicit KeyCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~KeyCounter() override { qApp->removeEventFilter(this); }
    int Count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QWidget* focused = QApplication::focusWidget();
        if (event->type() == QEvent::KeyPress && (watched == focused || (focused == nullptr && watched == window_)))
            ++count_;
        return false;
    }

private:
    QWidget* window_;
    int count_ = 0;
};

bool TakesInput(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QComboBox*>(w) || qobject_cast<const QPlainTextEdit*>(w)
        || qobject_cast<const QTabBar*>(w);
}

// A point of the widget (in its own coordinates) where no control that
// takes input lies, looked for from the bottom up (pages end in blank space).
std::optional<QPoint> BlankPointOf(const QWidget* area)
{
    for (int y = area->height() - 6; y > 4; y -= 4) {
        for (int x = 6; x < area->width() - 6; x += 4) {
            const QWidget* under = area->childAt(QPoint(x, y));
            bool input = false;
            for (const QWidget* w = under; w != nullptr && w != area; w = w->parentWidget())
                input = input || TakesInput(w) || qobject_cast<const QLabel*>(w) != nullptr;
            if (!input)
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

struct ClickTarget {
    std::string what;
    const QWidget* widget;
    QPoint at;  // in the widget
};

// Blank space on the page and in the window, a label and a group box of
// the page, and the window's status bar.
std::vector<ClickTarget> NoInputTargets(TVadokispForm& form, QWidget* page)
{
    std::vector<ClickTarget> targets;
    if (const auto blank = BlankPointOf(page))
        targets.push_back({"blank space of the page", page, *blank});
    for (const QLabel* label : page->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) {
            targets.push_back({"label " + label->objectName().toStdString(), label, label->rect().center()});
            break;
        }
    for (const QGroupBox* group : page->findChildren<QGroupBox*>())
        if (group->isVisible()) {
            if (const auto blank = BlankPointOf(group))
                targets.push_back({"group box " + group->objectName().toStdString(), group, *blank});
            targets.push_back({"title of " + group->objectName().toStdString(), group, QPoint(12, 4)});
            break;
        }
    // Beside a check box's or radio button's text, where the page shows
    // nothing.
    for (const QAbstractButton* box : page->findChildren<QAbstractButton*>()) {
        const QWidget* parent = box->parentWidget();
        const QPoint beside(box->x() + box->sizeHint().width() + 8, box->y() + box->height() / 2);
        const QWidget* under = parent->childAt(beside);
        if (box->isVisible() && !qobject_cast<const QPushButton*>(box) && beside.x() < parent->width() - 6
            && (under == nullptr || under == box)) {
            targets.push_back({"beside " + box->objectName().toStdString() + " " + box->text().toStdString(), parent,
                               beside});
            break;
        }
    }
    if (const auto blank = BlankPointOf(form.gbFileName))
        targets.push_back({"blank space of the file group", form.gbFileName, *blank});
    targets.push_back({"status bar", form.statusBar(), QPoint(form.statusBar()->width() - 20, 8)});
    return targets;
}

void ClickAt(const TVadokispForm& form, const QWidget* widget, QPoint at)
{
    const QPoint inWindow = widget->mapTo(&form, at);
    ASSERT_TRUE(XdoTool("mousemove --window " + std::to_string(form.winId()) + " " + std::to_string(inWindow.x()) + " "
                        + std::to_string(inWindow.y()) + " click 1"));
}

using DesktopFocusTest = test::DesktopWindowTest;

// On every page, the focus in an edit of that page where the page's hot
// letters are typed, not pressed: a click on something that takes no input,
// then letters (the page's hot letters among them). The edit keeps the
// focus and gets every letter, and nothing starts.
TEST_F(DesktopFocusTest, AClickOnWhatTakesNoInputLeavesTheFocusInTheEdit)
{
    TVadokispForm form(options_);
    form.show();
    form.activateWindow();  // there is no window manager to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    struct Case {
        int page;
        QLineEdit* edit;
        const char* before;  // typed before the click
        const char* after;   // typed after it
    };
    const Case cases[] = {
        {0, form.handheldPage->edDeviceType, "abc", "xyzp"},
        {1, form.edFileName, "", "zp"},  // read-only: letters only
        {2, form.tsSTMIAPFree->edUserPassword2EnWrite, "abc", "xyzpri"},
        {3, form.edFileName, "", "pz"},
    };
    for (const Case& c : cases) {
        form.PageControl1->setCurrentIndex(c.page);
        QApplication::processEvents();
        for (const ClickTarget& target : NoInputTargets(form, form.PageControl1->currentWidget())) {
            SCOPED_TRACE("page " + std::to_string(c.page) + ", " + target.what);
            if (!c.edit->isReadOnly())
                c.edit->clear();
            const QString results = form.memoResult->toPlainText();
            const KeyCounter keys(&form);
            ClickAt(form, c.edit, c.edit->rect().center());
            if (*c.before != '\0') {
                ASSERT_TRUE(XdoTool(std::string("type --delay 20 ") + c.before));
            }
            ClickAt(form, target.widget, target.at);
            ASSERT_TRUE(XdoTool(std::string("type --delay 20 ") + c.after));
            const int typed = static_cast<int>(std::string(c.before).size() + std::string(c.after).size());
            ASSERT_TRUE(QTest::qWaitFor([&keys, typed] { return keys.Count() >= typed; }, 10000)) << keys.Count();

            const QWidget* focused = QApplication::focusWidget();
            EXPECT_EQ(focused, c.edit) << (focused ? focused->metaObject()->className() : "nothing") << " "
                                       << (focused ? focused->objectName().toStdString() : "");
            if (!c.edit->isReadOnly()) {
                EXPECT_EQ(c.edit->text().toStdString(), std::string(c.before) + c.after);
            }
            EXPECT_FALSE(rscom1->IsBusy());
            EXPECT_EQ(form.memoResult->toPlainText(), results);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            if (rscom1->IsBusy())
                rscom1->RunPendingMission();
        }
    }
    form.close();
}

// On every page, every edit that can be clicked into (the file name, the
// result list, the page's own edits, read-only or not) takes a file name
// and every hot letter typed into it as text: nothing starts.
TEST_F(DesktopFocusTest, LettersTypedIntoAnyEditStartNothing)
{
    TVadokispForm form(options_);
    form.resize(1200, 760);
    form.show();
    form.activateWindow();  // there is no window manager to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const std::string typed = "firmware.hex rpzi RPZI";
    for (int page = 0; page < form.PageControl1->count(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        QApplication::processEvents();
        std::vector<QWidget*> edits{form.edFileName, form.memoResult};
        for (QLineEdit* edit : form.PageControl1->widget(page)->findChildren<QLineEdit*>())
            if (edit->isVisible() && edit->isEnabled())
                edits.push_back(edit);
        for (QWidget* edit : edits) {
            SCOPED_TRACE("page " + std::to_string(page) + ", " + edit->objectName().toStdString());
            ClickAt(form, edit, QPoint(edit->width() / 2, std::min(edit->height() / 2, 10)));
            ASSERT_TRUE(QTest::qWaitFor([edit] { return QApplication::focusWidget() == edit; }, 5000));
            const KeyCounter keys(&form);
            ASSERT_TRUE(XdoTool("type --delay 20 '" + typed + "'"));
            const int count = static_cast<int>(typed.size());
            ASSERT_TRUE(QTest::qWaitFor([&keys, count] { return keys.Count() >= count; }, 10000)) << keys.Count();
            EXPECT_FALSE(rscom1->IsBusy()) << rscom1->CurrentMission();
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            if (rscom1->IsBusy())
                rscom1->RunPendingMission();
        }
    }
    // A click on a tab takes the focus out of the edit: the page's letter
    // keys act again.
    QTabBar* tabs = form.PageControl1->tabBar();
    ClickAt(form, tabs, tabs->tabRect(3).center());
    ASSERT_TRUE(QTest::qWaitFor([tabs] { return QApplication::focusWidget() == tabs; }, 5000));
    ASSERT_TRUE(XdoTool("type r"));
    EXPECT_TRUE(QTest::qWaitFor([] { return rscom1->IsBusy(); }, 5000));
    EXPECT_EQ(rscom1->CurrentMission(), missions::LpcReadInfo);
    form.close();
}

// A letter typed into a list (the reset-wiring list under every page, the
// lists of a page) is the list's own: it may choose the item the letter
// begins, and starts nothing, on every page, in either language and after
// the look (the application's style) has changed.
TEST_F(DesktopFocusTest, LettersTypedIntoAListStartNothing)
{
    TVadokispForm form(options_);
    form.resize(1200, 760);
    form.show();
    form.activateWindow();  // there is no window manager to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    struct Case {
        QAction* language;
        const char* look;  // nullptr: the look the window started with
    };
    const QString firstLook = QApplication::style()->name();
    const Case cases[] = {{form.N4, nullptr}, {form.N5, nullptr}, {form.N5, "Windows"}, {form.N4, "Windows"}};
    for (const Case& c : cases) {
        c.language->trigger();
        if (c.look != nullptr)
            QApplication::setStyle(c.look);
        QApplication::processEvents();
        for (int page = 0; page < form.PageControl1->count(); ++page) {
            form.PageControl1->setCurrentIndex(page);
            QApplication::processEvents();
            std::vector<QComboBox*> lists{form.cbRtsDtrUsage};
            for (QComboBox* list : form.PageControl1->widget(page)->findChildren<QComboBox*>())
                if (list->isVisible() && list->isEnabled())
                    lists.push_back(list);
            for (QComboBox* list : lists) {
                SCOPED_TRACE(std::string(c.look ? c.look : "first look") + ", language "
                             + std::to_string(form.LanguageIndex) + ", page " + std::to_string(page) + ", "
                             + list->objectName().toStdString());
                // A click opens the list; Escape closes it and leaves the
                // focus in it, as a user does.
                ClickAt(form, list, list->rect().center());
                ASSERT_TRUE(QTest::qWaitFor([list] { return list->view()->isVisible(); }, 5000));
                ASSERT_TRUE(XdoTool("key Escape"));
                ASSERT_TRUE(QTest::qWaitFor([list] { return !list->view()->isVisible(); }, 5000));
                ASSERT_EQ(QApplication::focusWidget(), list);
                const QString results = form.memoResult->toPlainText();
                const KeyCounter keys(&form);
                ASSERT_TRUE(XdoTool("type --delay 20 rpziRPZI"));
                ASSERT_TRUE(QTest::qWaitFor([&keys] { return keys.Count() >= 8; }, 10000)) << keys.Count();
                EXPECT_FALSE(rscom1->IsBusy()) << rscom1->CurrentMission();
                EXPECT_EQ(form.memoResult->toPlainText(), results);
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
                if (rscom1->IsBusy())
                    rscom1->RunPendingMission();
            }
        }
    }
    QApplication::setStyle(firstLook);
    // Out of the list the page's letters act again.
    QTabBar* tabs = form.PageControl1->tabBar();
    ClickAt(form, tabs, tabs->tabRect(1).center());
    ASSERT_TRUE(QTest::qWaitFor([tabs] { return QApplication::focusWidget() == tabs; }, 5000));
    ASSERT_TRUE(XdoTool("type r"));
    EXPECT_TRUE(QTest::qWaitFor([] { return rscom1->IsBusy(); }, 5000));
    EXPECT_EQ(rscom1->CurrentMission(), missions::StmReadInfo);
    form.close();
}

// Tab goes from control to control on every page and stops on nothing the
// user cannot see (such as the area that scrolls the window's content).
TEST_F(DesktopFocusTest, TabStopsOnlyOnVisibleControls)
{
    TVadokispForm form(options_);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    std::vector<const QWidget*> stops;
    QObject::connect(qApp, &QApplication::focusChanged, &form, [&stops](QWidget*, QWidget* now) { stops.push_back(now); });
    for (int page = 0; page < form.PageControl1->count(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        form.PageControl1->setCurrentIndex(page);
        form.PageControl1->tabBar()->setFocus();
        QApplication::processEvents();
        stops.clear();
        const KeyCounter keys(&form);
        constexpr int Presses = 30;
        std::string tabs;
        for (int i = 0; i < Presses; ++i)
            tabs += " Tab";
        ASSERT_TRUE(XdoTool("key --delay 20" + tabs));
        ASSERT_TRUE(QTest::qWaitFor([&keys] { return keys.Count() >= Presses; }, 10000)) << keys.Count();
        std::string names;
        for (const QWidget* stop : stops)
            names += (stop ? stop->objectName().toStdString() + "(" + stop->metaObject()->className() + ") " : "none ");
        EXPECT_GE(stops.size(), 10u) << names;
        for (const QWidget* stop : stops) {
            ASSERT_NE(stop, nullptr);
            EXPECT_NE(stop, form.centralWidget()) << "the scroll area";
            EXPECT_TRUE(stop->isVisible()) << stop->metaObject()->className() << " " << stop->objectName().toStdString();
        }
    }
    form.close();
}

}  // namespace
}  // namespace brimvo
