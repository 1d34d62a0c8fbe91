// The main window's file dialogs on a real X server of the test's own
// (Xvfb), typed into and clicked at through it as a user would: there a
// dialog gets the focus only after it shows, and the focus leaves a closed
// dialog only when the window system says so (Qt's offscreen platform does
// both at once).

#include "AppMessageBox.h"
#include "FormControls.h"
#include "Stm32IspPage.h"
#include "TVadokispForm.h"
#include "rscom.h"

#include "TestFiles.h"
#include "desktop_window.h"
#include "file_dialogs.h"
#include "image_files.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using testsupport::RandomBytes;
using testsupport::XdoTool;

// A window of the kind that shows over others and takes the mouse until
// closed, such as a completion list; none when all are closed.
QWidget* VisiblePopup()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Popup)
            return window;
    return nullptr;
}

class DesktopDialogsTest : public test::DesktopWindowTest {
protected:
    void MakeFlashHex(const fs::path& file) const
    {
        test::MakeWithSrecCat({{0x08000000, RandomBytes(256, 5)}}, file, "-intel");
    }
};

// A path typed into the name box and taken with Return while the name
// box's completion list shows: the dialog closes with the file, no list is
// left over the window, and the next click reaches the window (here its
// System menu opens).
TEST_F(DesktopDialogsTest, ATypedPathTakenWithReturnLeavesNoCompletionList)
{
    const fs::path files = folder_.Path() / "files";
    fs::create_directories(files);
    MakeFlashHex(files / "alpha.hex");
    MakeFlashHex(files / "alpine.hex");
    const std::string typed = (files / "alpha.hex").string();

    struct Case {
        const char* what;
        int language;
        bool readBack;
    };
    for (const Case& c : {Case{"open, English", 1, false}, Case{"open, Chinese", 0, false},
                          Case{"read back", 1, true}}) {
        SCOPED_TRACE(c.what);
        options_.SystemLanguage = c.language;
        fs::remove(options_.SettingsPath);
        TVadokispForm form(options_);
        form.chkbReloadFile->setChecked(false);
        form.show();
        form.activateWindow();  // there is no window manager to do it
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QFileDialog* dialog = c.readBack ? form.sd1 : form.od1;
        QPushButton* button = c.readBack ? form.tsSTMISP->btnReadChip : form.bitbtnOpenFile;
        if (c.readBack)
            form.PageControl1->setCurrentWidget(form.tsSTMISP);

        bool listShown = false;
        QTimer::singleShot(0, dialog, [&] {
            if (!QTest::qWaitForWindowActive(dialog)) {
                dialog->reject();
                return;
            }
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
            // The dialog closes; a dialog left open would keep the test waiting.
            if (!QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000))
                dialog->reject();
        });
        button->click();
        ASSERT_TRUE(listShown);
        ASSERT_EQ(dialog->selectedFiles().value(0), QString::fromStdString(typed));

        QTest::qWait(200);
        EXPECT_EQ(VisiblePopup(), nullptr);
        const QRect system = form.menuBar()->actionGeometry(form.N1->menuAction());
        const QPoint at = form.menuBar()->mapTo(&form, system.center());
        XdoTool("mousemove --window " + std::to_string(form.winId()) + " " + std::to_string(at.x()) + " "
                + std::to_string(at.y()) + " click 1");
        EXPECT_TRUE(QTest::qWaitFor([&form] { return VisiblePopup() == form.N1; }, 5000));
        form.N1->close();
        form.close();
    }
}

// A dialog opened again offers no name and no file. On a desktop the
// dialog gets the focus only after it shows, so its name box has none yet
// when the name is emptied.
TEST_F(DesktopDialogsTest, ADialogWhoseNameBoxHasNoFocusYetAlsoOpensWithAnEmptyName)
{
    const fs::path program = folder_.Path() / "program.hex";
    MakeFlashHex(program);
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFile);
    OpenWithEmptyName(&dialog);
    test::AnswerFileDialog(&dialog, program.string());
    ASSERT_EQ(QDialog::Accepted, dialog.exec());

    const auto reopened = test::AnswerFileDialog(&dialog, std::nullopt);
    dialog.exec();
    ASSERT_TRUE(reopened->opened);
    EXPECT_EQ("", reopened->name.toStdString());
    EXPECT_EQ("", reopened->selected.join(' ').toStdString());
}

}  // namespace
}  // namespace brimvo
