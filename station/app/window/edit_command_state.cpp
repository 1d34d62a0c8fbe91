/*
 * Each focus change moves the single selection connection to the newly focused control and
 * re-enables the actions; clipboard changes also re-enable them. Update always asks QApplication
 * for the focus widget rather than using the control passed to Follow.
 */
#include "edit_command_state.h"

#include <QApplication>
#include <QClipboard>
#include <QWidget>

namespace ostrevan {

EditCommandState::EditCommandState(std::vector<std::pair<QAction*, EditCommand>> commands, QObject* parent)
    : QObject(parent), m_Commands(std::move(commands))
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Follow(now); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommandState::Update);
    // focusChanged fires only on later changes, so the control focused at construction is followed
    // here.
    Follow(QApplication::focusWidget());
}

void EditCommandState::Follow(QWidget* control)
{
    // Drops the old control's connection first, so a control that lost the focus no longer
    // triggers updates.
    disconnect(m_Selection);
    m_Selection = ConnectSelectionChanged(control, this, [this] { Update(); });
    Update();
}

void EditCommandState::Update()
{
    QWidget* control = QApplication::focusWidget();
    for (const auto& [action, command] : m_Commands)
        action->setEnabled(CanEditControl(control, command));
}

}  // namespace ostrevan
