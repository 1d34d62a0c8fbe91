#pragma once

// The edit commands of the toolbar, the accelerators and the view's pop-up
// menu act on the control that has the keyboard focus: edits (also those of
// combo and spin boxes) cut, copy, paste and undo; grids and lists copy the
// texts of their selected cells.

#include <functional>

#include <QMetaObject>

class QObject;
class QWidget;

namespace ostrevan {

enum class EditCommand { Cut, Copy, Paste, Undo };

// Carries the command out on control; false when the control (or nullptr)
// takes no such command, as a read-only edit takes no cut, paste or undo.
bool EditControl(QWidget* control, EditCommand command);
// Whether the command would do anything on control now: a selection to cut
// or copy, a writable edit and a text on the clipboard to paste, an edit
// to undo.
bool CanEditControl(QWidget* control, EditCommand command);
// Calls changed (in context) whenever the control's selection changes, which
// changes what cut and copy may do; an invalid connection for a control
// that takes none of the commands.
QMetaObject::Connection ConnectSelectionChanged(QWidget* control, QObject* context,
                                                const std::function<void()>& changed);

}  // namespace ostrevan
