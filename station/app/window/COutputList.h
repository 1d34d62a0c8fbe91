#pragma once

// One list of the output pane. Right-clicking gives it the focus and shows
// no menu.

#include <deque>
#include <set>

#include <QListWidget>

namespace ostrevan {

class COutputList : public QListWidget {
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
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int RowWidth(int row) const;
    void MeasureRows();

    // Every row is as wide as the widest line, so that the rows are laid
    // out without measuring each of them again. The widths the rows have
    // alone, in row order and sorted.
    std::deque<int> m_Widths;
    std::multiset<int> m_SortedWidths;
};

}  // namespace ostrevan
