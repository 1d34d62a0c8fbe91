// The station's file dialogs on a real X server of the test's own (Xvfb),
// typed into and clicked at through it as a user would: there the focus
// leaves a closed dialog only when the window system says so, which Qt's
// offscreen platform does at once.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "CSpecificBrowseCtrl.h"
#include "TestFiles.h"
#include "XvfbDisplay.h"

namespace ostrevan {
namespace {

using testsupport::XdoTool;

// A window that shows over others and takes the mouse until closed, such as
// a completion list; none when all are closed.
QWidget* VisiblePopup()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Popup)
            return window;
    return nullptr;
}

// A path typed into the browse control's open dialog and taken with Return
// while the name box's completion list shows: the path is taken, no list is
// left over the window, and the next click reaches the window.
TEST(StationDesktopDialogs, ATypedPathTakenWithReturnLeavesNoCompletionList)
{
    static const testsupport::XvfbDisplay display;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "app_desktop_file_dialogs_test";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    testsupport::TempFolder folder;
    const std::string typed = folder.File("upgrade.bin");
    testsupport::WriteFile(typed, "x");
    testsupport::WriteFile(folder.File("upgrade.bak"), "x");

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* browse = new CSpecificBrowseCtrl;
    auto* after = new QPushButton("next");
    column->addWidget(browse);
    column->addWidget(after);
    window.resize(400, 120);
    window.show();
    window.activateWindow();  // there is no window manager to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    bool listShown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !QTest::qWaitForWindowActive(dialog))
            return;
        const QWidget* list = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->completer()->popup();
        // (What a window manager does for a dialog that shows.)
        XdoTool("windowfocus --sync " + std::to_string(dialog->winId()));
        XdoTool("type --delay 20 '" + typed + "'");
        listShown = QTest::qWaitFor([list] { return list->isVisible(); }, 5000);
        if (!listShown) {
            dialog->reject();
            return;
        }
        XdoTool("key Return");
        // A dialog left open would keep the test waiting.
        if (!QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000))
            dialog->reject();
    });
    browse->findChild<QToolButton*>()->click();
    ASSERT_TRUE(listShown);
    EXPECT_EQ(browse->text().toStdString(), typed);

    QTest::qWait(200);
    EXPECT_EQ(VisiblePopup(), nullptr);
    bool clicked = false;
    QObject::connect(after, &QPushButton::clicked, [&clicked] { clicked = true; });
    const QPoint at = after->mapTo(&window, after->rect().center());
    XdoTool("mousemove --window " + std::to_string(window.winId()) + " " + std::to_string(at.x()) + " "
            + std::to_string(at.y()) + " click 1");
    EXPECT_TRUE(QTest::qWaitFor([&clicked] { return clicked; }, 5000));
}

}  // namespace
}  // namespace ostrevan
