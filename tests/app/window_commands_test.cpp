// The station window's standard toolbar, accelerators, edit pop-up menu,
// printing and font, on Qt's offscreen platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include "CBasicDlg.h"
#include "CCustomizeDlg.h"
#include "CEditPopupMenu.h"
#include "COstrevan2View.h"
#include "COutputList.h"
#include "COutputWnd.h"
#include "CStandardToolBar.h"
#include "PagePrinter.h"
#include "focused_edit.h"
#include "frame_commands.h"
#include "station_window.h"

namespace ostrevan {
namespace {

// Returns the command id stored in each non-separator action's data, in order, so a toolbar can be
// compared with a list of ids.
std::vector<int> CommandsOf(const QList<QAction*>& actions)
{
    std::vector<int> ids;
    for (const QAction* action : actions) {
        if (!action->isSeparator())
            ids.push_back(action->data().toInt());
    }
    return ids;
}

std::string FileText(const std::filesystem::path& path)
{
    // Reads the whole file as bytes into one string, so PDF output can be searched and compared
    // byte for byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FocusedEdit, CommandsActOnTheControlAsItAllows)
{
    EnsureApplication();
    enum class Kind { Line, ReadOnlyLine, Plain, Spin };
    const struct {
        Kind kind;
        EditCommand command;
        bool taken;
        QString textAfter;
        QString clipboardAfter;
    } cases[] = {
        {Kind::Line, EditCommand::Copy, true, "KX0100", "KX0100"},
        {Kind::Line, EditCommand::Cut, true, "", "KX0100"},
        {Kind::Line, EditCommand::Paste, true, "before", "before"},
        {Kind::ReadOnlyLine, EditCommand::Copy, true, "KX0100", "KX0100"},
        {Kind::ReadOnlyLine, EditCommand::Cut, false, "KX0100", "before"},
        {Kind::ReadOnlyLine, EditCommand::Paste, false, "KX0100", "before"},
        {Kind::Plain, EditCommand::Cut, true, "", "KX0100"},
        {Kind::Spin, EditCommand::Copy, true, "123", "123"},
    };
    // Each case builds fresh controls and resets the clipboard to "before". A refused command
    // therefore shows both the text and the clipboard unchanged.
    for (const auto& c : cases) {
        QApplication::clipboard()->setText("before");
        QLineEdit line;
        QPlainTextEdit plain;
        QSpinBox spin;
        spin.setRange(0, 999);
        // The line edit is the default control. The switch swaps the control and the text getter
        // for the plain and spin kinds.
        QWidget* control = &line;
        std::function<QString()> text = [&] { return line.text(); };
        switch (c.kind) {
        case Kind::ReadOnlyLine:
            line.setReadOnly(true);
            // A read-only line is otherwise set up exactly like a writable one, so those cases
            // differ only in the read-only flag.
            [[fallthrough]];
        case Kind::Line:
            line.setText("KX0100");
            line.selectAll();
            break;
        case Kind::Plain:
            plain.setPlainText("KX0100");
            plain.selectAll();
            control = &plain;
            text = [&] { return plain.toPlainText(); };
            break;
        case Kind::Spin:
            spin.setValue(123);
            spin.selectAll();
            control = &spin;
            text = [&] { return spin.text(); };
            break;
        }
        // For these controls, whether the command is offered matches whether EditControl carries
        // it out.
        EXPECT_EQ(CanEditControl(control, c.command), c.taken) << static_cast<int>(c.kind);
        EXPECT_EQ(EditControl(control, c.command), c.taken) << static_cast<int>(c.kind);
        EXPECT_EQ(text(), c.textAfter) << static_cast<int>(c.kind);
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboardAfter) << static_cast<int>(c.kind);
    }

    // Nothing selected, nothing to copy or cut; nothing on the clipboard,
    // nothing to paste; undo once there is something to undo.
    QLineEdit line("KX0100");
    // With nothing selected, Copy and Cut are refused. Undo is refused before any edit has been
    // made.
    EXPECT_FALSE(CanEditControl(&line, EditCommand::Copy));
    EXPECT_FALSE(CanEditControl(&line, EditCommand::Cut));
    EXPECT_FALSE(CanEditControl(&line, EditCommand::Undo));
    QApplication::clipboard()->clear();
    // An empty clipboard leaves nothing to paste.
    EXPECT_FALSE(CanEditControl(&line, EditCommand::Paste));
    line.selectAll();
    EditControl(&line, EditCommand::Cut);
    EXPECT_TRUE(CanEditControl(&line, EditCommand::Undo));
    EXPECT_TRUE(EditControl(&line, EditCommand::Undo));
    EXPECT_EQ(line.text(), "KX0100");
    // A line in password echo mode refuses Copy even when its whole text is selected.
    line.setEchoMode(QLineEdit::Password);
    line.selectAll();
    EXPECT_FALSE(CanEditControl(&line, EditCommand::Copy));

    QPushButton button("设置");
    QApplication::clipboard()->setText("before");
    // Neither a button nor a null control takes any of the four commands, and the clipboard keeps
    // "before".
    for (EditCommand command : {EditCommand::Cut, EditCommand::Copy, EditCommand::Paste, EditCommand::Undo}) {
        EXPECT_FALSE(CanEditControl(&button, command));
        EXPECT_FALSE(CanEditControl(nullptr, command));
        EXPECT_FALSE(EditControl(&button, command));
        EXPECT_FALSE(EditControl(nullptr, command));
    }
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST(FocusedEdit, GridsCopyTheirSelectedCellsRowByRow)
{
    EnsureApplication();
    QTableWidget grid(3, 3);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            grid.setItem(row, column, new QTableWidgetItem(QString("%1%2").arg(row).arg(column)));
    }
    QApplication::clipboard()->setText("before");
    // With no selection, the grid reports Copy as unavailable, yet EditControl still returns true
    // and leaves the clipboard alone.
    EXPECT_FALSE(CanEditControl(&grid, EditCommand::Copy));
    EXPECT_TRUE(EditControl(&grid, EditCommand::Copy));
    EXPECT_EQ(QApplication::clipboard()->text(), "before");  // nothing selected, nothing copied
    grid.setRangeSelected(QTableWidgetSelectionRange(1, 1, 2, 2), true);
    // Two separate ranges are selected. The copy lists cells in row order with tabs between
    // columns and newlines between rows, so the single cell at row 0 comes first although it was
    // selected last.
    grid.setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    EXPECT_TRUE(CanEditControl(&grid, EditCommand::Copy));
    // A grid takes Copy only. Paste and Cut are refused even with cells selected.
    EXPECT_FALSE(CanEditControl(&grid, EditCommand::Paste));
    EXPECT_TRUE(EditControl(&grid, EditCommand::Copy));
    EXPECT_EQ(QApplication::clipboard()->text(), "00\n11\t12\n21\t22");
    EXPECT_FALSE(EditControl(&grid, EditCommand::Paste));
    EXPECT_FALSE(EditControl(&grid, EditCommand::Cut));
}

class WindowCommands : public StationWindow {
protected:
    // Returns the page shown in the view's current tab. The helpers below place their controls on
    // it.
    CBasicDlg* CurrentPage() const { return m_Frame->View()->Page(m_Frame->View()->CurrentTab()); }

    // A selected text in an edit of the current page, with the focus.
    QLineEdit* FocusedEdit(const QString& text)
    {
        QApplication::setActiveWindow(m_Frame.get());
        // The edit is parented to the page, which owns and deletes it.
        auto* edit = new QLineEdit(text, CurrentPage());
        edit->show();
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        // Focus changes are delivered through the event loop, so the helper waits for the edit to
        // take the focus.
        EXPECT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == edit; }));
        return edit;
    }

    // A press and release through the frame's window, as the platform
    // delivers them (focus, context menu and all).
    static void Click(QWidget* widget, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget* window = widget->window();
        // The press and release go to the top-level window handle at the widget's point mapped
        // into window coordinates. Qt then routes them as platform input, which moves the focus
        // and, for a right button, raises a context-menu event.
        QTest::mouseClick(window->windowHandle(), button, {}, widget->mapTo(window, at));
    }

    // A point of page tab that shows its own background, no control.
    QPoint PageBackground(int tabIndex) const
    {
        CBasicDlg* page = m_Frame->View()->Page(tabIndex);
        const QWidget* viewport = m_Frame->View()->PageArea(tabIndex)->viewport();
        // The page is scanned on a 6-pixel grid starting at (4, 4). It looks for a point with no
        // child control whose position lies inside the scroll area's viewport, so a click there
        // lands on visible background.
        for (int y = 4; y < page->height(); y += 6) {
            for (int x = 4; x < page->width(); x += 6) {
                if (page->childAt(x, y) == nullptr && viewport->rect().contains(page->mapTo(viewport, QPoint(x, y))))
                    return {x, y};
            }
        }
        // The failure is recorded and (0, 0) is returned, so the caller goes on.
        ADD_FAILURE() << "no background on page " << tabIndex;
        return {};
    }

    // Right-clicks the page's background; the pop-up menu then shows.
    CEditPopupMenu* RightClickBackground(int tabIndex)
    {
        CEditPopupMenu* menu = m_Frame->View()->EditMenu();
        Click(m_Frame->View()->Page(tabIndex), PageBackground(tabIndex), Qt::RightButton);
        // The menu is shown from the event loop after the click, so the helper waits until it is
        // visible.
        EXPECT_TRUE(ProcessUntil([&] { return menu->isVisible(); }));
        return menu;
    }

    testsupport::TempFolder m_Out;
};

TEST_F(WindowCommands, ToolbarShowsTheStandardButtonsUnderTheirNumbersAndKeys)
{
    const CStandardToolBar* toolbar = m_Frame->StandardToolBar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->windowTitle(), "标准");
    // The toolbar holds the shown buttons followed by the customise action. CommandsOf skips
    // separators.
    EXPECT_EQ(CommandsOf(toolbar->actions()),
              (std::vector<int>{ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_FILE_PRINT, ID_APP_ABOUT,
                                ID_VIEW_CUSTOMIZE}));
    const QAction* customize = toolbar->actions().back();
    // The customise command is checked under the fixed number 126.
    EXPECT_EQ(customize->data().toInt(), 126);
    EXPECT_EQ(customize->text(), "自定义...");
    EXPECT_EQ(customize->iconText(), "自定义...");

    // The commands under their fixed numbers.
    const struct {
        int id;
        const char* buttonText;
        const char* keys;
    } commands[] = {
        {57635, "剪切", "Ctrl+X, Shift+Del"},
        {57634, "复制", "Ctrl+C, Ctrl+Ins"},
        {57637, "粘贴", "Ctrl+V, Shift+Ins"},
        {57643, "撤消", "Ctrl+Z, Alt+Backspace"},
        {57607, "打印", "Ctrl+P"},
        {57608, "直接打印", ""},
        {57609, "打印预览", ""},
        {57680, "下一窗格", "F6"},
        {57681, "前一窗格", "Shift+F6"},
        {57664, "关于", ""},
    };
    // Each command is looked up by id on the frame. Its shortcuts are joined with ", ", so an
    // action with no keys compares with an empty string.
    for (const auto& c : commands) {
        const QAction* action = m_Frame->CommandAction(c.id);
        ASSERT_NE(action, nullptr) << c.id;
        EXPECT_EQ(action->data().toInt(), c.id);
        EXPECT_EQ(action->iconText(), c.buttonText) << c.id;
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts())
            keys.push_back(key.toString());
        EXPECT_EQ(keys.join(", "), c.keys) << c.id;
    }

    // A right click on a bar offers the customise command.
    std::unique_ptr<QMenu> barMenu(m_Frame->createPopupMenu());
    // createPopupMenu hands the menu to the caller, so it is kept in a unique_ptr.
    EXPECT_TRUE(barMenu->actions().contains(m_Frame->CommandAction(ID_VIEW_CUSTOMIZE)));
}

TEST_F(WindowCommands, CustomiseChoosesTheButtonsAndTheChoiceIsKept)
{
    // The edit runs on a zero timer inside the modal dialog's event loop once trigger() opens it.
    // The checkbox object names carry the command ids.
    AcceptNextDialog<CCustomizeDlg>([](CCustomizeDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "自定义");
        EXPECT_TRUE(dialog.findChild<QCheckBox*>("Command57635")->isChecked());
        EXPECT_FALSE(dialog.findChild<QCheckBox*>("Command57609")->isChecked());
        dialog.findChild<QCheckBox*>("Command57635")->setChecked(false);
        dialog.findChild<QCheckBox*>("Command57609")->setChecked(true);
    });
    m_Frame->CommandAction(ID_VIEW_CUSTOMIZE)->trigger();
    // Unticking cut and ticking print preview gives the default buttons without cut and with
    // preview, which sits between print and about.
    const std::vector<int> chosen{ID_EDIT_COPY, ID_EDIT_PASTE, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW, ID_APP_ABOUT};
    EXPECT_EQ(m_Frame->StandardToolBar()->ShownCommands(), chosen);
    EXPECT_EQ(CommandsOf(m_Frame->StandardToolBar()->actions()).back(), ID_VIEW_CUSTOMIZE);
    // A hidden button's keys still work.
    QLineEdit* edit = FocusedEdit("KX0100");
    // Cut is no longer on the toolbar, yet its action still cuts the focused edit's selected text.
    m_Frame->CommandAction(ID_EDIT_CUT)->trigger();
    EXPECT_EQ(edit->text(), "");

    // The next start shows the kept choice; nothing ticked is a choice too.
    const std::vector<QAction*> buttons = m_Frame->StandardToolBar()->Buttons();
    QAction* customize = m_Frame->CommandAction(ID_VIEW_CUSTOMIZE);
    const struct {
        QVariant kept;
        std::vector<int> shown;
    } restarts[] = {
        {QVariant(), {ID_EDIT_CUT, ID_APP_ABOUT}},
        {"57634,57637,57607,57609,57664", chosen},
        {"", {}},
        {"57607, x,99999,57664", {ID_FILE_PRINT, ID_APP_ABOUT}},
    };
    // Each case stores the kept choice or removes it. No stored value gives the defaults passed to
    // SetButtons, and an empty string shows no buttons. Ids that are not numbers or are unknown
    // are dropped while the valid ones, 57607 and 57664, are kept.
    for (const auto& restart : restarts) {
        if (restart.kept.isValid())
            QSettings().setValue("StandardToolBar/Buttons", restart.kept);
        else
            QSettings().remove("StandardToolBar/Buttons");
        CStandardToolBar toolbar;
        toolbar.SetButtons(buttons, customize, {ID_EDIT_CUT, ID_APP_ABOUT});
        EXPECT_EQ(toolbar.ShownCommands(), restart.shown) << restart.kept.toString().toStdString();
        // In every case the customise action stays last, after the chosen buttons.
        EXPECT_EQ(toolbar.actions().back(), customize);
    }
    // The setting is removed so later tests start from the defaults.
    QSettings().remove("StandardToolBar/Buttons");
}

TEST_F(WindowCommands, ViewMenuEditsTheFocusedControlOnRightClickAndMenuKey)
{
    CEditPopupMenu* menu = m_Frame->View()->EditMenu();
    EXPECT_EQ(menu->title(), "编辑");
    const std::pair<int, const char*> entries[] = {
        {57635, "剪切(&T)\tCtrl+X"}, {57634, "复制(&C)\tCtrl+C"}, {57637, "粘贴(&P)\tCtrl+V"}};
    // The pop-up holds exactly these three entries, each with its accelerator text after a tab.
    ASSERT_EQ(menu->actions().size(), 3);
    for (const auto& [id, text] : entries) {
        ASSERT_NE(menu->CommandAction(id), nullptr) << id;
        EXPECT_EQ(menu->CommandAction(id)->text(), text);
    }

    QLineEdit* edit = FocusedEdit("KX01002600");
    QApplication::clipboard()->setText("before");
    // A right click on the page (not on the edit) keeps the edit's focus.
    const QPoint where(5, 5);
    // The event goes straight to the page, not through the window, so the focus is not moved.
    // Being accepted shows the page handled the event and opened the menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, where, CurrentPage()->mapToGlobal(where));
    QApplication::sendEvent(CurrentPage(), &click);
    EXPECT_TRUE(click.isAccepted());
    ASSERT_TRUE(ProcessUntil([&] { return menu->isVisible(); }));
    for (const auto& [id, text] : entries)
        EXPECT_TRUE(menu->CommandAction(id)->isEnabled()) << id;
    menu->CommandAction(ID_EDIT_COPY)->trigger();
    menu->hide();
    EXPECT_EQ(QApplication::clipboard()->text(), "KX01002600");

    // The context-menu key on a button of the page: the menu is for the
    // button, which takes none of the three.
    auto* button = new QPushButton("设置", CurrentPage());
    button->show();
    button->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == button; }));
    // A context menu raised by keyboard on the focused button. A button takes none of the edit
    // commands, so all three entries are disabled.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, button->rect().center(),
                          button->mapToGlobal(button->rect().center()));
    QApplication::sendEvent(button, &key);
    ASSERT_TRUE(ProcessUntil([&] { return menu->isVisible(); }));
    for (const auto& [id, text] : entries)
        EXPECT_FALSE(menu->CommandAction(id)->isEnabled()) << id;
    menu->hide();

    // Paste through the menu into the edit.
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == edit; }));
    QApplication::sendEvent(CurrentPage(), &click);
    ASSERT_TRUE(ProcessUntil([&] { return menu->isVisible(); }));
    // The clipboard changes while the menu is already up, and the paste still uses the new text,
    // replacing the whole selected text.
    QApplication::clipboard()->setText("KX0100");
    menu->CommandAction(ID_EDIT_PASTE)->trigger();
    menu->hide();
    EXPECT_EQ(edit->text(), "KX0100");
}

// Through the window's own mouse events: a click on a page's background
// keeps the focus where it was, so the pop-up copies the edit's selection
// or the grid's cell.
TEST_F(WindowCommands, RightClickOnAPageBackgroundCopiesTheFocusedSelection)
{
    // The window is sized and activated so that clicks land at real positions and the focus
    // changes they cause take effect.
    m_Frame->resize(1280, 800);
    QApplication::setActiveWindow(m_Frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Frame.get()));

    // A writable edit of the settings page, clicked into and selected.
    m_Frame->View()->ChooseTab(tab::kSettings);
    QLineEdit* edit = nullptr;
    const QWidget* viewport = m_Frame->View()->PageArea(tab::kSettings)->viewport();
    // The helper picks the first line edit an operator could type into. It must be visible,
    // enabled and writable, not the inner edit of a combo box or spin box, and have its centre
    // inside the scroll area's viewport so the click lands on it.
    for (QLineEdit* candidate : CurrentPage()->findChildren<QLineEdit*>()) {
        const QPoint centre = candidate->mapTo(viewport, candidate->rect().center());
        if (candidate->isVisible() && candidate->isEnabled() && !candidate->isReadOnly()
            && qobject_cast<QComboBox*>(candidate->parentWidget()) == nullptr
            && qobject_cast<QAbstractSpinBox*>(candidate->parentWidget()) == nullptr
            && viewport->rect().contains(centre)) {
            edit = candidate;
            break;
        }
    }
    ASSERT_NE(edit, nullptr);
    edit->setText("KX01002600");
    Click(edit, edit->rect().center());
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == edit; }));
    // Ctrl+A typed through the keyboard selects the whole text, as an operator would.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(edit->selectedText(), "KX01002600");
    QApplication::clipboard()->setText("before");

    // The right click arrives through the window as real mouse input. The focus must stay on the
    // edit afterwards, or the copy would have no source.
    CEditPopupMenu* menu = RightClickBackground(tab::kSettings);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE})
        EXPECT_TRUE(menu->CommandAction(id)->isEnabled()) << id;
    QAction* copy = menu->CommandAction(ID_EDIT_COPY);
    // The copy entry is clicked at its place in the menu's own window, and the menu then closes
    // itself.
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    EXPECT_TRUE(ProcessUntil([&] { return !menu->isVisible(); }));
    EXPECT_EQ(QApplication::clipboard()->text(), "KX01002600");
    // Copy leaves the edit's text as it was.
    EXPECT_EQ(edit->text(), "KX01002600");

    // A cell of the running-notes grid, clicked.
    m_Frame->View()->ChooseTab(tab::kRunCash);
    auto* grid = CurrentPage()->findChild<QTableWidget*>();
    ASSERT_NE(grid, nullptr);
    // The cell's text is set so the copied text identifies the cell. Clicking the cell selects it
    // and gives the grid the focus.
    grid->item(3, 5)->setText("KV20261234");
    Click(grid->viewport(), grid->visualItemRect(grid->item(3, 5)).center());
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == grid; }));
    menu = RightClickBackground(tab::kRunCash);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    // As with a bare grid, only Copy is offered.
    EXPECT_FALSE(menu->CommandAction(ID_EDIT_CUT)->isEnabled());
    EXPECT_FALSE(menu->CommandAction(ID_EDIT_PASTE)->isEnabled());
    copy = menu->CommandAction(ID_EDIT_COPY);
    ASSERT_TRUE(copy->isEnabled());
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    EXPECT_TRUE(ProcessUntil([&] { return !menu->isVisible(); }));
    EXPECT_EQ(QApplication::clipboard()->text(), "KV20261234");
}

// The toolbar's cut, copy and paste follow the pop-up menu's rule as the
// focus, the selection and the clipboard change.
TEST_F(WindowCommands, ToolbarEditButtonsAreGreyedAsThePopUpMenusEntries)
{
    QApplication::setActiveWindow(m_Frame.get());
    QLineEdit* edit = FocusedEdit("KX0100");
    auto* readOnly = new QLineEdit("KX0200", CurrentPage());
    readOnly->setReadOnly(true);
    readOnly->show();
    auto* button = new QPushButton("设置", CurrentPage());
    button->show();
    // The cases run in order, each on the state the one before left. For example, the
    // empty-clipboard case still has no selection from the case before it, so all three entries
    // are off.
    const struct {
        const char* state;
        std::function<void()> make;
        bool cut, copy, paste;
    } cases[] = {
        {"edit, all selected", [&] { edit->selectAll(); }, true, true, true},
        {"edit, nothing selected", [&] { edit->deselect(); }, false, false, true},
        {"edit, empty clipboard", [&] { QApplication::clipboard()->clear(); }, false, false, false},
        {"edit, selected again", [&] { edit->selectAll(); }, true, true, false},
        {"read-only edit", [&] {
             // The clipboard is filled again after the empty-clipboard case. On the read-only edit
             // only Copy is offered.
             QApplication::clipboard()->setText("KX0300");
             readOnly->setFocus(Qt::OtherFocusReason);
             readOnly->selectAll();
         }, false, true, false},
        {"button", [&] { button->setFocus(Qt::OtherFocusReason); }, false, false, false},
        // Leaving the edit gave up its selection.
        {"back to the edit", [&] { edit->setFocus(Qt::OtherFocusReason); }, false, false, true},
    };
    QApplication::clipboard()->setText("KX0300");
    CEditPopupMenu* menu = m_Frame->View()->EditMenu();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        c.make();
        // Lets the focus and selection changes be delivered before the enabled states are read.
        QApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        const std::pair<int, bool> expected[] = {{ID_EDIT_CUT, c.cut}, {ID_EDIT_COPY, c.copy}, {ID_EDIT_PASTE, c.paste}};
        for (const auto& [id, enabled] : expected)
            EXPECT_EQ(m_Frame->CommandAction(id)->isEnabled(), enabled) << id;
        // The pop-up is opened on the page so its entries can be compared with the toolbar's
        // actions in the same state.
        menu->ShowAt(CurrentPage()->mapToGlobal(QPoint(5, 5)));
        for (const auto& [id, enabled] : expected)
            EXPECT_EQ(menu->CommandAction(id)->isEnabled(), enabled) << id;
        menu->hide();
        // Without a window manager the window is made active again only when asked.
        m_Frame->activateWindow();
        // Waits for the focus to return to the widget that had it, so the next case starts from
        // there.
        EXPECT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == focused; }));
    }
}

TEST_F(WindowCommands, PaneKeysMoveTheFocusBetweenTheViewAndTheOutputPane)
{
    FocusedEdit("KX0100");
    // F6 moves the focus into the output pane. Shift+F6 brings it back to the view, landing on the
    // view's tab bar.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->Output()->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_TRUE(ProcessUntil([&] { return qobject_cast<QTabBar*>(QApplication::focusWidget()) != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget()->parentWidget(), m_Frame->View());
}

TEST_F(WindowCommands, DirectPrintWritesAPictureOfTheCurrentPage)
{
    // The frame's printer writes a PDF into the test's temporary folder, so the print can be
    // checked from the file's content.
    QPrinter& printer = m_Frame->Printing().Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::filesystem::path pdf = m_Out.Path() / "page.pdf";
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    m_Frame->View()->ChooseTab(tab::kSettings);
    // Into a file only through the print dialog, which names the file.
    AcceptNextDialog<QPrintDialog>([](QPrintDialog&) {});
    // The dialog is accepted unchanged and keeps the output file name set above.
    m_Frame->CommandAction(ID_FILE_PRINT_DIRECT)->trigger();
    const std::string text = FileText(pdf);
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    // More than 20000 bytes shows page content was written, not just an empty document.
    EXPECT_GT(text.size(), 20000u);
    // One picture, of the whole settings page.
    const QSize page = CurrentPage()->size();
    // The PDF's image object must carry the page's own width and height in pixels, so the page was
    // drawn once at its own size.
    const std::string picture = "/Subtype /Image\n/Width " + std::to_string(page.width()) + "\n/Height "
                                + std::to_string(page.height()) + "\n";
    EXPECT_NE(text.find(picture), std::string::npos) << picture;
    // On landscape paper, as the pages are wider than tall.
    const std::size_t box = text.find("/MediaBox [0 0 ");
    ASSERT_NE(box, std::string::npos);
    double paperWidth = 0;
    double paperHeight = 0;
    // Reads the two numbers after "/MediaBox [0 0 ", which are the paper's width and height.
    std::istringstream(text.substr(box + 15, 40)) >> paperWidth >> paperHeight;
    EXPECT_GT(paperWidth, paperHeight);
    // No error box was left on the frame.
    EXPECT_EQ(m_Frame->findChild<QMessageBox*>(), nullptr);

    // The next direct print asks again: the file printed before is not
    // written over when the operator cancels.
    bool asked = false;
    // This time the dialog is rejected. The flag proves it was shown, and the file keeps its
    // earlier bytes.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        asked = true;
        dialog->reject();
    });
    m_Frame->CommandAction(ID_FILE_PRINT_DIRECT)->trigger();
    EXPECT_TRUE(asked);
    EXPECT_EQ(FileText(pdf), text);
    EXPECT_EQ(m_Frame->findChild<QMessageBox*>(), nullptr);
}

TEST_F(WindowCommands, PrintGoesThroughThePrintDialog)
{
    QPrinter& printer = m_Frame->Printing().Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::filesystem::path pdf = m_Out.Path() / "dialog.pdf";
    printer.setOutputFileName(QString::fromStdString(pdf.string()));

    // Cancelled once it has settled: a dialog closed while it still asks
    // for the printers has crashed LeakSanitizer's scan at exit under load.
    QTimer::singleShot(300, [] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    m_Frame->CommandAction(ID_FILE_PRINT)->trigger();
    // The cancelled print writes no file.
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_EQ(m_Frame->findChild<QMessageBox*>(), nullptr);

    // The second print is accepted, so the PDF is written.
    AcceptNextDialog<QPrintDialog>([](QPrintDialog&) {});
    m_Frame->CommandAction(ID_FILE_PRINT)->trigger();
    EXPECT_EQ(FileText(pdf).substr(0, 5), "%PDF-");
}

// Print, direct print and the print button of the preview, each on a
// printer that cannot start (a file in a folder that is not there).
TEST_F(WindowCommands, PrintThatCannotStartSaysSo)
{
    QPrinter& printer = m_Frame->Printing().Printer();
    // The folder "missing" is never created, so a PDF printer pointed at this path cannot open its
    // file.
    const QString unwritable = QString::fromStdString((m_Out.Path() / "missing" / "page.pdf").string());
    const auto acceptThenBreak = [&] {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->accept();
            // The bad name is set only after the dialog has been accepted, so it is the name in
            // force when the command prints.
            printer.setOutputFileName(unwritable);
        });
    };
    const auto printFromPreview = [&] {
        // For the preview, the bad name is set before the dialog opens. The preview's own print
        // step then starts on it.
        printer.setOutputFileName(unwritable);
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* preview = dialog->findChild<QPrintPreviewWidget*>();
            ASSERT_NE(preview, nullptr);
            preview->print();  // what the preview's print button does once its print dialog is accepted
            dialog->accept();
        });
    };
    const struct {
        int command;
        std::function<void()> operatorSteps;
    } cases[] = {
        {ID_FILE_PRINT, acceptThenBreak},
        {ID_FILE_PRINT_DIRECT, acceptThenBreak},
        {ID_FILE_PRINT_PREVIEW, printFromPreview},
    };
    // Each case first restores a writable PDF target. It then queues the operator steps on a zero
    // timer, so they run inside the modal dialog that trigger() opens.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString((m_Out.Path() / "page.pdf").string()));
        c.operatorSteps();
        m_Frame->CommandAction(c.command)->trigger();
        // The error box is found as a child of the frame. Deleting it means the next case can find
        // only its own box.
        auto* box = m_Frame->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "打印机无法启动，请检查打印机设置！");
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), "确定");  // Qt's own text, in Chinese
        delete box;
    }
}

TEST_F(WindowCommands, PrintPreviewShowsTheCurrentPage)
{
    QPrinter& printer = m_Frame->Printing().Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    int pages = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* preview = dialog->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(preview, nullptr);
        // The preview renders through the event loop, so its page count is polled for up to five
        // seconds before being read.
        ProcessUntil([&] { return preview->pageCount() > 0; }, std::chrono::seconds(5));
        pages = preview->pageCount();
        dialog->reject();
    });
    m_Frame->CommandAction(ID_FILE_PRINT_PREVIEW)->trigger();
    // The current page prints as exactly one sheet.
    EXPECT_EQ(pages, 1);
}

// Qt's texts of an edit's own menu (a right click on the edit) are Chinese.
TEST_F(WindowCommands, EditsOwnMenuIsInChinese)
{
    QLineEdit* edit = FocusedEdit("KX0100");
    // The standard menu belongs to the caller. Shortcut text after a tab is cut off before
    // comparing.
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts.push_back(action->text().section('\t', 0, 0));
    }
    EXPECT_EQ(texts, (QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "删除", "全选"}));
}

// A console line far wider than the pane is kept whole and is reached by
// scrolling sideways.
TEST_F(WindowCommands, LongConsoleLineShowsWholeWhenScrolledSideways)
{
    m_Frame->resize(1280, 800);
    COutputWnd* output = m_Frame->Output();
    // 4 + 292 + 4 = 300 characters, which the item must keep whole.
    const std::string longLine = "ADC:" + std::string(292, '7') + "<END";
    for (const std::string& line : {std::string("OK"), std::string("CIS 1"), longLine, std::string("OK")})
        output->AddSerialLine(line);
    // AddSerialLine only buffers lines. They reach the list on the flush.
    output->FlushSerialLines();
    COutputList* list = output->SerialList();
    ASSERT_EQ(list->rowCount(), 4);
    const QTableWidgetItem* item = list->item(2, 0);
    EXPECT_EQ(item->text().size(), 300);
    const int textWidth = list->fontMetrics().horizontalAdvance(item->text());
    ASSERT_GT(textWidth, list->viewport()->width());
    QScrollBar* sideways = list->horizontalScrollBar();
    // The scroll range is updated through the event loop, so the test waits for it.
    ASSERT_TRUE(ProcessUntil([&] { return sideways->maximum() > 0; }));
    // The sideways range plus the visible width must cover the whole text.
    EXPECT_GE(sideways->maximum() + list->viewport()->width(), textWidth);
    sideways->setValue(sideways->maximum());
    QApplication::processEvents();
    const QRect shown = list->visualItemRect(item);
    EXPECT_GE(shown.width(), textWidth);  // never cut short with "…"
    EXPECT_LE(shown.right(), list->viewport()->width());  // its end in sight
    // Scrolled to the end, the item's right edge is within 20 pixels of the viewport's right edge.
    EXPECT_GE(shown.right(), list->viewport()->width() - 20);
}

// The console list gives every row the widest line's width: its sideways
// extent is the one a list measuring every row gets, as lines arrive, as
// the widest leaves over the top, and in a new font.
TEST(OutputList, SidewaysExtentIsTheWidestLineHeld)
{
    EnsureApplication();
    COutputList list;
    QListWidget measured;  // every row measured
    measured.setTextElideMode(Qt::ElideNone);
    measured.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both views get the same size and are shown, so their scroll ranges are worked out alike.
    for (QAbstractItemView* shown : {static_cast<QAbstractItemView*>(&list), static_cast<QAbstractItemView*>(&measured)}) {
        shown->resize(400, 200);
        shown->show();
    }
    auto sameExtent = [&](const char* step) {
        SCOPED_TRACE(step);
        QApplication::processEvents();
        ASSERT_EQ(list.rowCount(), measured.count());
        for (int row = 0; row < list.rowCount(); ++row)
            ASSERT_EQ(list.item(row, 0)->text(), measured.item(row)->text());
        EXPECT_GT(list.horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(list.horizontalScrollBar()->maximum(), measured.horizontalScrollBar()->maximum());
    };
    // The reference list drops its oldest line before each new one while more than limit lines are
    // held, which keeps limit + 1 lines, as AddLines is expected to.
    auto add = [&](const QStringList& lines, int limit) {
        list.AddLines(lines, limit);
        for (const QString& line : lines) {
            if (measured.count() > limit)
                delete measured.takeItem(0);
            measured.addItem(line);
        }
    };
    const QString wide = "ADC:" + QString(292, '7') + "<END";
    const QString middle = "CIS " + QString(120, 'M');
    // With limit 3, the four lines are all kept. The two OKs that follow push out the first OK and
    // then the wide line, leaving CIS 1, middle, OK, OK.
    add({"OK", wide, "CIS 1", middle}, 3);
    sameExtent("the widest line arrives after short ones");
    add({"OK", "OK"}, 3);
    sameExtent("the widest line leaves over the top");
    // This ends with middle, OK, OK, OK: one of the two copies of middle has left, and the other
    // still sets the width.
    add({middle, "OK", "OK", "OK"}, 3);
    sameExtent("the widest left held twice, one of them leaves");
    add({"OK", "OK", "OK"}, 3);
    // Three more OKs push middle out, so the 60-M line becomes the widest held.
    add({"CIS " + QString(60, 'M')}, 3);
    sameExtent("every wide line has left");
    QFont larger = list.font();
    larger.setPointSize(larger.pointSize() + 6);
    list.setFont(larger);
    measured.setFont(larger);
    sameExtent("a larger font");
}

// After a flush the newest line is the selected one and in sight, with
// the oldest gone over the top; Home and End go to the first and the last
// line, as in a list.
TEST(OutputList, FlushSelectsTheNewestLineAndHomeEndReachTheEnds)
{
    EnsureApplication();
    COutputList list;
    list.resize(400, 120);
    list.show();
    QStringList lines;
    for (int n = 0; n < 30; ++n)
        lines.push_back(QString("line %1").arg(n));
    list.AddLines(lines, 19);
    QApplication::processEvents();
    ASSERT_EQ(list.rowCount(), 20);
    EXPECT_EQ(list.item(0, 0)->text(), "line 10");
    // A row counts as shown and selected when it is the current row, is selected, and lies
    // entirely inside the viewport.
    const auto isShownSelected = [&](int row) {
        return list.currentRow() == row && list.selectionModel()->isRowSelected(row) &&
               list.viewport()->rect().contains(list.visualItemRect(list.item(row, 0)));
    };
    EXPECT_TRUE(isShownSelected(19));
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_TRUE(isShownSelected(0));
    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_TRUE(isShownSelected(19));
}

// limit + 1 lines stay, the newest, whether a flush brings fewer or more
// lines than that; a limit of 0 or below from the settings keeps the newest.
TEST(OutputList, AFlushKeepsTheNewestLinesUpToOneOverTheLimit)
{
    EnsureApplication();
    struct Case {
        int held, added, limit, kept;
    };
    // For example, 18 held plus 5 added under limit 19 keeps 20. A limit of 0 or below keeps only
    // the newest line.
    for (const Case c : {Case{0, 5, 19, 5}, Case{18, 5, 19, 20}, Case{19, 30, 19, 20}, Case{3, 2, 0, 1},
                         Case{0, 1, -1, 1}, Case{4, 3, -5, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.held << " held, " << c.added << " added, limit " << c.limit);
        COutputList list;
        QStringList lines;
        for (int n = 0; n < c.held + c.added; ++n)
            lines.push_back(QString("line %1").arg(n));
        // The held lines go in under a large limit, so none are dropped before the flush under
        // test.
        list.AddLines(lines.mid(0, c.held), 1000);
        list.AddLines(lines.mid(c.held), c.limit);
        ASSERT_EQ(list.rowCount(), c.kept);
        for (int row = 0; row < c.kept; ++row)
            EXPECT_EQ(list.item(row, 0)->text(), lines[lines.size() - c.kept + row]);
        EXPECT_EQ(list.currentRow(), c.kept - 1);
        // The column is as wide as the widest line or the viewport, whichever is larger.
        EXPECT_EQ(list.columnWidth(0), std::max(list.WidestLineWidth(), list.viewport()->width()));
    }
}

// Every row is as tall as the tallest line the font can draw, Chinese
// included, whichever line came last; the height changes with the font
// only.
TEST(OutputList, RowsAreTallEnoughForChineseAndAsciiAlike)
{
    EnsureApplication();
    COutputList list;
    QListWidget measured;  // every row measured alone
    for (QAbstractItemView* shown : {static_cast<QAbstractItemView*>(&list), static_cast<QAbstractItemView*>(&measured)}) {
        shown->resize(400, 200);
        shown->show();
    }
    const QStringList lines = {"CIS学习状态: 成功", "ADC 1: 0123", "上CIS 红 绿 蓝", "OK"};
    const auto rowsFit = [&](const char* step) {
        SCOPED_TRACE(step);
        QApplication::processEvents();
        ASSERT_EQ(list.rowCount(), measured.count());
        const int height = list.rowHeight(0);
        for (int row = 0; row < list.rowCount(); ++row) {
            SCOPED_TRACE(list.item(row, 0)->text().toStdString());
            EXPECT_EQ(list.rowHeight(row), height);
            // All rows share the first row's height, which is at least the height the reference
            // list gives each line alone.
            EXPECT_GE(height, measured.visualItemRect(measured.item(row)).height());
        }
    };
    for (const QString& line : lines) {
        list.AddLines({line}, 100);
        measured.addItem(line);
    }
    rowsFit("the newest line is ASCII");
    const int height = list.rowHeight(0);
    list.AddLines({"数字电位器学习状态"}, 100);
    measured.addItem("数字电位器学习状态");
    rowsFit("the newest line is Chinese");
    // A Chinese newest line leaves the row height as it was.
    EXPECT_EQ(list.rowHeight(0), height);
    QFont larger = list.font();
    larger.setPointSize(larger.pointSize() + 6);
    list.setFont(larger);
    measured.setFont(larger);
    rowsFit("a larger font");
    EXPECT_GT(list.rowHeight(0), height);
}

// The newest line is in sight after every flush, also the one that brings
// the first line wider than the pane and with it the sideways scroll bar.
TEST(OutputList, TheNewestLineIsInSightWhenTheSidewaysBarAppears)
{
    EnsureApplication();
    const QString wide = "ADC:" + QString(292, '7') + "<END";
    const struct {
        const char* name;
        int heldBefore;
        QStringList flushed;
    } cases[] = {
        {"the wide line is the newest", 30, {"OK", wide}},
        {"the wide line comes before the newest", 30, {wide, "OK"}},
        {"the lines just fill the pane, no upright bar yet", -1, {"CIS 1", wide}},
        {"a Chinese newest line", 30, {wide, "上CIS 成功"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COutputList list;
        list.resize(400, 120);
        list.show();
        list.AddLines({"OK"}, 100);
        QApplication::processEvents();
        // This is the number of rows that fit the viewport, less one for the OK already held and
        // less the lines to flush. For the case with -1, the held lines plus the flush just fill
        // the pane without a vertical bar.
        const int filling = list.viewport()->height() / list.rowHeight(0) - 1 - static_cast<int>(c.flushed.size());
        QStringList held;
        for (int n = 0; n < (c.heldBefore < 0 ? filling : c.heldBefore); ++n)
            held.push_back(n % 2 ? QString("line %1").arg(n) : QString("第%1行").arg(n));
        list.AddLines(held, 100);
        QApplication::processEvents();
        // Before the flush there is no sideways bar, and an upright bar only in the cases holding
        // 30 lines.
        ASSERT_EQ(list.horizontalScrollBar()->maximum(), 0);
        ASSERT_EQ(list.verticalScrollBar()->maximum() > 0, c.heldBefore > 0);
        list.AddLines(c.flushed, 100);
        QApplication::processEvents();
        // The flush brings the wide line and with it the sideways bar, which takes height from the
        // viewport. The newest row must still be entirely visible.
        ASSERT_GT(list.horizontalScrollBar()->maximum(), 0);
        const int newest = list.rowCount() - 1;
        EXPECT_EQ(list.currentRow(), newest);
        const QRect shown = list.visualItemRect(list.item(newest, 0));
        EXPECT_GE(shown.top(), 0);
        EXPECT_LE(shown.bottom(), list.viewport()->height() - 1);
    }
}

// The operator's sideways position is kept over flushes while the newest
// line is selected and in view, and a pane resized keeps the newest line in
// view when it was: also when narrowing brings the sideways bar, and not
// when the operator had scrolled up to older lines.
TEST(OutputList, FlushesKeepTheSidewaysPlaceAndResizesTheNewestLineInView)
{
    EnsureApplication();
    const QString wide = "ADC:" + QString(292, '7') + "<END";
    const QString wider = "CIS:" + QString(400, '5') + "<END";
    const QString fitting = "CIS " + QString(100, 'M');  // wider than 300 pixels, narrower than 2000
    const struct {
        const char* name;
        QString widest;    // among the lines held
        QSize pane;        // the pane's size first
        int sideways;      // where the operator scrolls sideways first
        bool scrolledUp;   // to the oldest line
        QStringList lines; // the flush's, or
        QSize resized;     // the pane's size then
        bool newestInView;
    } cases[] = {
        {"a short line arrives, read at the right end", wide, {400, 120}, INT_MAX, false, {"OK"}, {}, true},
        {"Chinese lines arrive, read in the middle", wide, {400, 120}, 300, false, {"上CIS 成功", "第2行"}, {}, true},
        {"a wider line arrives, read at the right end", wide, {400, 120}, INT_MAX, false, {wider, "OK"}, {}, true},
        {"lines past the limit arrive", wide, {400, 120}, 200, false, {"a", "b", "c", "d", "e", "f"}, {}, true},
        {"the pane narrows until the sideways bar appears", fitting, {2000, 120}, 0, false, {}, {300, 120}, true},
        {"the pane narrows, read sideways", wide, {400, 120}, 150, false, {}, {300, 100}, true},
        {"the pane grows, read sideways", wide, {400, 120}, 150, false, {}, {600, 200}, true},
        {"the pane narrows while older lines are read", fitting, {2000, 120}, 0, true, {}, {300, 100}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COutputList list;
        list.resize(c.pane);
        list.show();
        QStringList held;
        for (int n = 0; n < 30; ++n)
            held.push_back(n % 2 ? QString("line %1").arg(n) : QString("第%1行").arg(n));
        held[10] = c.widest;
        list.AddLines(held, 32);
        QApplication::processEvents();
        QScrollBar* sideways = list.horizontalScrollBar();
        ASSERT_EQ(sideways->maximum() > 0, c.pane.width() < 2000);
        // INT_MAX is clamped to the bar's maximum, which means the right end.
        sideways->setValue(std::min(c.sideways, sideways->maximum()));
        const int place = sideways->value();
        // Scrolling to the oldest line takes the newest out of view, and the resize must then
        // leave it out of view.
        if (c.scrolledUp)
            list.verticalScrollBar()->setValue(0);
        if (c.lines.isEmpty())
            list.resize(c.resized);
        else
            list.AddLines(c.lines, 32);
        QApplication::processEvents();
        ASSERT_GT(sideways->maximum(), 0);
        // The sideways position is the same after the flush or resize.
        EXPECT_EQ(sideways->value(), place);
        const int newest = list.rowCount() - 1;
        EXPECT_EQ(list.currentRow(), newest);
        EXPECT_TRUE(list.selectionModel()->isRowSelected(newest));
        const QRect shown = list.visualItemRect(list.item(newest, 0));
        EXPECT_EQ(shown.top() >= 0 && shown.bottom() < list.viewport()->height(), c.newestInView)
            << shown.top() << ".." << shown.bottom() << " in " << list.viewport()->height();
    }
}

// The selected line's highlight spans the pane: the column is never
// narrower than the pane, as the pane grows or shrinks; a wider line
// still widens it.
TEST(OutputList, TheColumnSpansThePaneAtLeast)
{
    EnsureApplication();
    COutputList list;
    list.resize(400, 120);
    list.show();
    list.AddLines({"OK", "CIS 1"}, 100);
    const auto spans = [&](const char* step) {
        SCOPED_TRACE(step);
        QApplication::processEvents();
        // While every line fits, the selected row starts at the left edge, is at least as wide as
        // the viewport, and there is no sideways range.
        const QRect selected = list.visualItemRect(list.item(list.currentRow(), 0));
        EXPECT_EQ(selected.left(), 0);
        EXPECT_GE(selected.width(), list.viewport()->width());
        EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
    };
    spans("short lines");
    list.resize(700, 120);
    spans("a wider pane");
    list.resize(250, 120);
    spans("a narrower pane");
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QString("CIS学习状态 %1").arg(i);
    list.AddLines(many, 100);
    spans("short lines past the pane's height");
    list.resize(300, 120);
    spans("and a wider pane");
    const QString wide = "ADC:" + QString(292, '7') + "<END";
    list.AddLines({wide}, 100);
    QApplication::processEvents();
    // Once a line is wider than the pane, the column takes that line's width, and the pane no
    // longer sets it.
    EXPECT_EQ(list.columnWidth(0), list.WidestLineWidth());
    EXPECT_GT(list.columnWidth(0), list.viewport()->width());
}

// Tab and Shift+Tab take the focus on from the console, leaving its
// selection where it was.
TEST_F(WindowCommands, TabLeavesTheConsole)
{
    COutputList* list = m_Frame->Output()->SerialList();
    m_Frame->Output()->AddSerialLine("CIS学习状态: 成功");
    m_Frame->Output()->AddSerialLine("OK");
    m_Frame->Output()->FlushSerialLines();
    QApplication::setActiveWindow(m_Frame.get());
    // Shift+Tab reaches widgets as Key_Backtab with the Shift modifier, so that is the key
    // combination sent.
    for (const auto key : {QKeyCombination(Qt::Key_Tab), QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab)}) {
        list->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == list; }));
        QTest::keyClick(list, key.key(), key.keyboardModifiers());
        EXPECT_NE(QApplication::focusWidget(), list) << key.key();
        // The current row stays on the second, newest line after the focus leaves.
        EXPECT_EQ(list->currentRow(), 1);
    }
}

TEST_F(WindowCommands, OutputListsTakeTheNewDesktopFont)
{
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSize(before.pointSize() + 5);
    // The new application font reaches the lists through the event loop. The old font is restored
    // and also waited for, so later tests get it back.
    QApplication::setFont(larger);
    EXPECT_TRUE(ProcessUntil([&] { return m_Frame->Output()->SerialList()->font() == larger; }));
    EXPECT_EQ(m_Frame->Output()->ErrorList()->font(), larger);
    QApplication::setFont(before);
    EXPECT_TRUE(ProcessUntil([&] { return m_Frame->Output()->SerialList()->font() == before; }));
}

}  // namespace
}  // namespace ostrevan
