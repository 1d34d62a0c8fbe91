#include "COutputList.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>

namespace ostrevan {

namespace {

// Latin letters reaching above and below the line, and the Chinese texts
// and punctuation of the station's lines, whose font stands taller.
constexpr char16_t kTallestLine[] = u"ÁÇgjpqy|[]学习状态，。【】（）";

}  // namespace

// A table of one column keeps no position per row as a list view does, so
// a flush costs the same however many lines are held.
COutputList::COutputList(QWidget* parent) : QTableWidget(0, 1, parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(TallestLineHeight());
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    // Scrolled by the operator or by a flush.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_NewestInView = NewestInView(); });
}

void COutputList::AddLines(const QStringList& lines, int limit)
{
    if (lines.isEmpty())
        return;
    setUpdatesEnabled(false);
    for (const QString& line : lines) {
        const int row = rowCount();
        insertRow(row);
        // A row shows one line: the line feeds the console leaves at the
        // start of a line are not drawn, as in a list box.
        setItem(row, 0, new QTableWidgetItem(QString(line).remove('\n')));
        const int width = RowSize(row).width();
        m_Widths.push_back(width);
        m_SortedWidths.insert(width);
    }
    // A line comes off the top whenever the list holds more than limit
    // lines before the next one goes in: limit + 1 stay, and at least the
    // newest. They go in one step.
    const int leaving = rowCount() - (std::max(limit, 0) + 1);
    if (leaving > 0) {
        model()->removeRows(0, leaving);
        for (int i = 0; i < leaving; ++i) {
            m_SortedWidths.erase(m_SortedWidths.find(m_Widths.front()));
            m_Widths.pop_front();
        }
    }
    FitColumn();
    // The scroll bars now, not on the next pass of the event loop: a
    // sideways bar that appears takes the bottom of the pane, and the
    // newest line is scrolled to above it.
    updateGeometries();
    setUpdatesEnabled(true);
    // Selecting the newest line scrolls it into view up and down; the
    // sideways position stays where the operator put it.
    const int sideways = horizontalScrollBar()->value();
    setCurrentCell(rowCount() - 1, 0);
    scrollToBottom();
    horizontalScrollBar()->setValue(sideways);
    m_NewestInView = true;
}

int COutputList::WidestLineWidth() const
{
    return m_SortedWidths.empty() ? 0 : *m_SortedWidths.rbegin();
}

// Home and End go to the first and the last line, as in a list.
QModelIndex COutputList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableWidget::moveCursor(action, modifiers);
}

void COutputList::contextMenuEvent(QContextMenuEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void COutputList::changeEvent(QEvent* event)
{
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        MeasureRows();
}

// The newest line stays in view when it was before, also when the
// sideways bar appears and takes the pane's bottom.
void COutputList::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    FitColumn();
    if (m_NewestInView) {
        updateGeometries();
        scrollToBottom();
    }
    m_NewestInView = NewestInView();
}

bool COutputList::NewestInView() const
{
    if (rowCount() == 0)
        return true;
    const QRect newest = visualRect(model()->index(rowCount() - 1, 0));
    return newest.top() >= 0 && newest.bottom() < viewport()->height();
}

// The size the style gives a row's line when it is measured alone.
QSize COutputList::RowSize(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegate()->sizeHint(option, model()->index(row, 0));
}

// One height for every row, measured as a row's line is: a Chinese line
// stands taller than an ASCII one, and rows of one height are never
// resized as lines come and go.
int COutputList::TallestLineHeight() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QString::fromUtf16(kTallestLine);
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
}

// The widths and the row height again, in a new font.
void COutputList::MeasureRows()
{
    verticalHeader()->setDefaultSectionSize(TallestLineHeight());
    m_Widths.clear();
    m_SortedWidths.clear();
    for (int row = 0; row < rowCount(); ++row) {
        const int width = RowSize(row).width();
        m_Widths.push_back(width);
        m_SortedWidths.insert(width);
    }
    FitColumn();
}

void COutputList::FitColumn()
{
    const int width = std::max(WidestLineWidth(), viewport()->width());
    if (columnWidth(0) != width)
        setColumnWidth(0, width);
}

}  // namespace ostrevan
