#pragma once

// One list of the output pane. Right-clicking gives it the focus and shows
// no menu.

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

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace ostrevan
