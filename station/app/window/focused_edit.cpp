/*
 * Sorts the focused widget into one of three kinds, tried in this order. The first is a line edit,
 * alone or inside a combo or spin box. The second is a QTextEdit or QPlainTextEdit document, and
 * the third an item view. EditControl, CanEditControl and ConnectSelectionChanged test the kinds
 * in the same order, so enabling, acting and watching all settle on the same widget. Item views
 * take only Copy, and any other widget takes nothing.
 */
#include "focused_edit.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ostrevan {

namespace {

// A non-editable combo box has no line edit, gets nullptr here and matches none of the other kinds
// either.
QLineEdit* LineEditOf(QWidget* control)
{
    if (auto* line = qobject_cast<QLineEdit*>(control))
        return line;
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->lineEdit();
    // A spin box's line edit is reached as a child, because QAbstractSpinBox does not make its
    // getter public.
    if (qobject_cast<QAbstractSpinBox*>(control) != nullptr)
        return control->findChild<QLineEdit*>();
    return nullptr;
}

bool ClipboardHoldsText()
{
    // Only text counts, so clipboard content without text, such as an image, leaves Paste off.
    return !QApplication::clipboard()->text().isEmpty();
}

bool CanEditLine(const QLineEdit& line, EditCommand command)
{
    switch (command) {
    case EditCommand::Copy:
        // A line in password or no-echo mode offers no Copy or Cut, so its hidden text is not
        // offered to the clipboard.
        return line.hasSelectedText() && line.echoMode() == QLineEdit::Normal;
    case EditCommand::Cut:
        return line.hasSelectedText() && line.echoMode() == QLineEdit::Normal && !line.isReadOnly();
    case EditCommand::Paste:
        return !line.isReadOnly() && ClipboardHoldsText();
    case EditCommand::Undo:
        // Undo is offered only on writable lines, matching EditText, which refuses it on read-only
        // ones.
        return line.isUndoAvailable() && !line.isReadOnly();
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

// QTextEdit and QPlainTextEdit.
template <class Edit>
bool CanEditDocument(const Edit& edit, EditCommand command)
{
    switch (command) {
    case EditCommand::Copy:
        return edit.textCursor().hasSelection();
    case EditCommand::Cut:
        return edit.textCursor().hasSelection() && !edit.isReadOnly();
    case EditCommand::Paste:
        return !edit.isReadOnly() && ClipboardHoldsText();
    case EditCommand::Undo:
        // The undo history belongs to the document, not to the edit widget.
        return edit.document()->isUndoAvailable() && !edit.isReadOnly();
    }
    return false;
}

// QLineEdit, QTextEdit and QPlainTextEdit share these four slots.
template <class Edit>
bool EditText(Edit& edit, EditCommand command)
{
    // Copy runs even on read-only edits; the other three commands change the text and are refused
    // there.
    if (command == EditCommand::Copy) {
        edit.copy();
        return true;
    }
    if (edit.isReadOnly())
        return false;
    switch (command) {
    case EditCommand::Cut:
        edit.cut();
        break;
    case EditCommand::Paste:
        edit.paste();
        break;
    case EditCommand::Undo:
        edit.undo();
        break;
    // Listed so that the switch names every enumerator; Copy has already returned above.
    case EditCommand::Copy:
        break;
    }
    return true;
}

// The selected cells row by row, a tab between cells and a line feed
// between rows.
QString SelectedCellsText(const QAbstractItemView& view)
{
    // Without a selection model the list stays empty and the result is an empty string.
    QModelIndexList cells = view.selectionModel() != nullptr ? view.selectionModel()->selectedIndexes()
                                                              : QModelIndexList{};
    // Sorting by row, then column, puts the cells in reading order. Cells (1,0), (0,1) and (0,0)
    // holding c, b and a give a, tab, b, line feed, c.
    std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QString text;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text += cells[i].row() != cells[i - 1].row() ? '\n' : '\t';
        text += cells[i].data(Qt::DisplayRole).toString();
    }
    return text;
}

}  // namespace

bool EditControl(QWidget* control, EditCommand command)
{
    if (control == nullptr)
        return false;
    // Line edits are tried first, so a combo or spin box is handled through its inner edit.
    if (QLineEdit* line = LineEditOf(control))
        return EditText(*line, command);
    if (auto* text = qobject_cast<QTextEdit*>(control))
        return EditText(*text, command);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return EditText(*plain, command);
    // An item view answers Copy with true even when nothing is selected; the clipboard is then
    // left untouched.
    if (auto* view = qobject_cast<QAbstractItemView*>(control); view != nullptr && command == EditCommand::Copy) {
        const QString text = SelectedCellsText(*view);
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
        return true;
    }
    return false;
}

bool CanEditControl(QWidget* control, EditCommand command)
{
    if (control == nullptr)
        return false;
    if (const QLineEdit* line = LineEditOf(control))
        return CanEditLine(*line, command);
    if (auto* text = qobject_cast<QTextEdit*>(control))
        return CanEditDocument(*text, command);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return CanEditDocument(*plain, command);
    if (auto* view = qobject_cast<QAbstractItemView*>(control); view != nullptr && command == EditCommand::Copy)
        return view->selectionModel() != nullptr && view->selectionModel()->hasSelection();
    return false;
}

QMetaObject::Connection ConnectSelectionChanged(QWidget* control, QObject* context,
                                                const std::function<void()>& changed)
{
    // An invalid Connection comes back for null and for widgets with no selection signal; passing
    // it to disconnect later changes nothing.
    if (control == nullptr)
        return {};
    if (QLineEdit* line = LineEditOf(control))
        return QObject::connect(line, &QLineEdit::selectionChanged, context, changed);
    if (auto* text = qobject_cast<QTextEdit*>(control))
        return QObject::connect(text, &QTextEdit::selectionChanged, context, changed);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return QObject::connect(plain, &QPlainTextEdit::selectionChanged, context, changed);
    // An item view without a selection model gets no connection, so its Copy state changes only
    // with the focus or the clipboard.
    if (auto* view = qobject_cast<QAbstractItemView*>(control); view != nullptr && view->selectionModel() != nullptr)
        return QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, context, changed);
    return {};
}

}  // namespace ostrevan
