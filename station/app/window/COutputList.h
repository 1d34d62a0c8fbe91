#pragma once

// One list of the output pane: a single column of lines, one line a row.
// Right-clicking gives it the focus and shows no menu; Tab and Shift+Tab
// take the focus on to the next control, as from any list.

#include <deque>
#include <set>

#include <QTableWidget>

namespace ostrevan {

class COutputList : public QTableWidget {
    Q_OBJECT
public:
    explicit COutputList(QWidget* parent = nullptr);

    // Adds the lines (without their line feeds), first taking a line off
    // the top whenever the list holds more than limit; then shows the last
    // line.
    void AddLines(const QStringList& lines, int limit);

    // The width of the widest row held, in pixels.
    int WidestLineWidth() const;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize RowSize(int row) const;
    int TallestLineHeight() const;
    void MeasureRows();
    void FitColumn();
    bool NewestInView() const;

    // The column is as wide as the widest line, so that nothing is cut and
    // no row is measured again when lines come and go, and at least as wide
    // as the pane, so that the selection spans it. The widths the rows have
    // alone, in row order and sorted.
    std::deque<int> m_Widths;
    std::multiset<int> m_SortedWidths;
    // Whether the newest line was in view when last scrolled or resized.
    bool m_NewestInView = true;
};

}  // namespace ostrevan
