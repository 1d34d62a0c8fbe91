/*
 * A pop-up menu whose cut, copy and paste act on the control that had the focus when ShowAt ran.
 * ShowAt greys each entry that CanEditControl refuses for that control, and a triggered entry
 * calls EditControl on that same control.
 */
#include "CEditPopupMenu.h"

#include <QApplication>

#include "focused_edit.h"
#include "frame_commands.h"

namespace ostrevan {

CEditPopupMenu::CEditPopupMenu(QWidget* parent) : QMenu("编辑", parent)
{
    const struct {
        int id;
        const char* text;
        EditCommand command;
    } entries[] = {
        {ID_EDIT_CUT, "剪切(&T)\tCtrl+X", EditCommand::Cut},
        {ID_EDIT_COPY, "复制(&C)\tCtrl+C", EditCommand::Copy},
        {ID_EDIT_PASTE, "粘贴(&P)\tCtrl+V", EditCommand::Paste},
    };
    for (const auto& entry : entries) {
        QAction* action = addAction(entry.text);
        action->setData(entry.id);
        m_Commands.emplace_back(action, entry.command);
        // Each entry captures its own command by value and reads m_Target only when it fires; as a
        // QPointer, m_Target is null if the control was deleted in the meantime.
        connect(action, &QAction::triggered, this, [this, command = entry.command] {
            EditControl(m_Target, command);
        });
    }
}

void CEditPopupMenu::ShowAt(const QPoint& globalPos)
{
    m_Target = QApplication::focusWidget();
    for (const auto& [action, command] : m_Commands)
        action->setEnabled(CanEditControl(m_Target, command));
    popup(globalPos);
}

QAction* CEditPopupMenu::CommandAction(int id) const
{
    // The first entry whose data equals id is returned.
    for (QAction* action : actions()) {
        if (action->data().toInt() == id)
            return action;
    }
    return nullptr;
}

}  // namespace ostrevan
