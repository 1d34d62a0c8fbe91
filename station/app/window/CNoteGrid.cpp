#include "CNoteGrid.h"

#include <algorithm>

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include "text_fit.h"

namespace ostrevan {

namespace {

QColor FromRgb(unsigned rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The serial text of a note record: up to 16 digits and capital letters.
constexpr int kSerialChars = 16;

constexpr int kRowHeight = 20;

constexpr const char* kStyleSheet = "QTableWidget { background: white; gridline-color: #c0c0c0; }"
                                    "QHeaderView { background: white; }"
                                    "QHeaderView::section { background: #ece9d8; border: none;"
                                    " border-right: 1px solid #c0c0c0; border-bottom: 1px solid #c0c0c0; }";

}  // namespace

CNoteGrid::CNoteGrid(const QStringList& headers, const QList<int>& widths, QWidget* parent) : QTableWidget(parent)
{
    setObjectName("MFCGridCtrl");
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setColumnCount(static_cast<int>(headers.size()));
    setRowCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setStyleSheet(kStyleSheet);
    for (int column = 0; column < headers.size(); ++column) {
        QTableWidgetItem* header = Cell(0, column);
        header->setText(headers[column]);
        header->setFlags(Qt::ItemIsEnabled);
        m_Widths.push_back(column < widths.size() ? widths[column] : 60);
        setColumnWidth(column, m_Widths.back());
    }
    // Row 0 keeps the titles, so that the notes' rows keep their numbers;
    // the header above the rows shows them at every scroll position.
    setRowHidden(0, true);
    setHorizontalHeaderLabels(headers);
    QHeaderView* titles = horizontalHeader();
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setFixedHeight(verticalHeader()->defaultSectionSize());
    connect(titles, &QHeaderView::sectionDoubleClicked, this, [this](int column) { emit cellDoubleClicked(0, column); });
}

void CNoteGrid::SetNoteRows(int noteRows)
{
    const int old = rowCount();
    setRowCount(noteRows + 1);
    for (int row = old; row < rowCount(); ++row)
        for (int column = 0; column < columnCount(); ++column)
            Cell(row, column)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void CNoteGrid::FitSerialColumn(int column)
{
    m_SerialColumns.push_back(column);
    FitColumn(column);
}

void CNoteGrid::FitColumn(int column)
{
    // The cell's text keeps a margin on each side, and the grid line takes one pixel.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
    setColumnWidth(column, std::max(m_Widths[column], AlphanumericWidth(fontMetrics(), kSerialChars) + margin));
}

// A look chosen while the grid shows gives it what it has when built in
// that look: the row heights and column widths the look's style allows.
void CNoteGrid::changeEvent(QEvent* event)
{
    QTableWidget::changeEvent(event);
    if (event->type() != QEvent::StyleChange)
        return;
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setFixedHeight(verticalHeader()->defaultSectionSize());
    for (int column : m_SerialColumns)
        FitColumn(column);
}

int CNoteGrid::FullWidth() const
{
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < columnCount(); ++column)
        width += columnWidth(column);
    return width;
}

QTableWidgetItem* CNoteGrid::Cell(int row, int column)
{
    QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) {
        cell = new QTableWidgetItem;
        cell->setTextAlignment(Qt::AlignCenter);
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, column, cell);
    }
    return cell;
}

void CNoteGrid::SetText(int row, int column, const std::string& text)
{
    Cell(row, column)->setText(QString::fromStdString(text));
}

void CNoteGrid::SetTextColour(int row, int column, unsigned rgb)
{
    Cell(row, column)->setForeground(FromRgb(rgb));
}

void CNoteGrid::SetBackground(int row, int column, unsigned rgb)
{
    Cell(row, column)->setBackground(FromRgb(rgb));
}

void CNoteGrid::SetEditable(int row, int column, bool editable)
{
    QTableWidgetItem* cell = Cell(row, column);
    cell->setFlags(editable ? cell->flags() | Qt::ItemIsEditable : cell->flags() & ~Qt::ItemIsEditable);
}

void CNoteGrid::ScrollToRow(int row)
{
    scrollToItem(Cell(row, 0));
}

bool CNoteGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool editing = QTableWidget::edit(index, trigger, event);
    if (editing)
        m_Edited = index;
    return editing;
}

// Closing may open the next cell's editor (Tab), so the cell is taken first.
void CNoteGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const QPersistentModelIndex edited = m_Edited;
    m_Edited = QPersistentModelIndex();
    QTableWidget::closeEditor(editor, hint);
    if (edited.isValid())
        emit EditEnded(edited.row(), edited.column());
}

QString CNoteGrid::Text(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    return cell != nullptr ? cell->text() : QString();
}

}  // namespace ostrevan
