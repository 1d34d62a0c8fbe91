#include "COutputList.h"

#include <QContextMenuEvent>
#include <QStyledItemDelegate>

namespace ostrevan {

namespace {

// Gives every row the width of the widest line held; a line's own width is
// what the style gives it when it is measured alone.
class WidestLineDelegate final : public QStyledItemDelegate {
public:
    explicit WidestLineDelegate(COutputList& list) : QStyledItemDelegate(&list), m_List(list) {}

    int OwnWidth(const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        return QStyledItemDelegate::sizeHint(option, index).width();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {m_List.WidestLineWidth(), QStyledItemDelegate::sizeHint(option, index).height()};
    }

private:
    const COutputList& m_List;
};

}  // namespace

COutputList::COutputList(QWidget* parent) : QListWidget(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Each line is as wide as its text, never cut: the sideways extent is
    // the widest line's. Rows of one size are laid out without measuring
    // every line again at each flush.
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(true);
    setItemDelegate(new WidestLineDelegate(*this));
}

void COutputList::AddLines(const QStringList& lines, int limit)
{
    if (lines.isEmpty())
        return;
    setUpdatesEnabled(false);
    for (const QString& line : lines) {
        if (count() > limit) {
            delete takeItem(0);
            m_SortedWidths.erase(m_SortedWidths.find(m_Widths.front()));
            m_Widths.pop_front();
        }
        // A row shows one line: the line feeds the console leaves at the
        // start of a line are not drawn, as in a list box.
        addItem(QString(line).remove('\n'));
        m_Widths.push_back(RowWidth(count() - 1));
        m_SortedWidths.insert(m_Widths.back());
    }
    setUpdatesEnabled(true);
    setCurrentRow(count() - 1);
    scrollToBottom();
}

int COutputList::WidestLineWidth() const
{
    return m_SortedWidths.empty() ? 0 : *m_SortedWidths.rbegin();
}

void COutputList::contextMenuEvent(QContextMenuEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void COutputList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        MeasureRows();
    QListWidget::changeEvent(event);
}

int COutputList::RowWidth(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return static_cast<const WidestLineDelegate*>(itemDelegate())->OwnWidth(option, model()->index(row, 0));
}

// The widths again, in a new font.
void COutputList::MeasureRows()
{
    m_Widths.clear();
    m_SortedWidths.clear();
    for (int row = 0; row < count(); ++row) {
        m_Widths.push_back(RowWidth(row));
        m_SortedWidths.insert(m_Widths.back());
    }
}

}  // namespace ostrevan
