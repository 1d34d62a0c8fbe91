#include "COutputList.h"

#include <QContextMenuEvent>

namespace ostrevan {

COutputList::COutputList(QWidget* parent) : QListWidget(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Each line is as wide as its text, never cut: the sideways extent is
    // the widest line's.
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void COutputList::AddLines(const QStringList& lines, int limit)
{
    if (lines.isEmpty())
        return;
    setUpdatesEnabled(false);
    for (const QString& line : lines) {
        if (count() > limit)
            delete takeItem(0);
        // A row shows one line: the line feeds the console leaves at the
        // start of a line are not drawn, as in a list box.
        addItem(QString(line).remove('\n'));
    }
    setUpdatesEnabled(true);
    setCurrentRow(count() - 1);
    scrollToBottom();
}

void COutputList::contextMenuEvent(QContextMenuEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

}  // namespace ostrevan
