#pragma once

// A display of named values drawn off screen on black; the kind of display
// decides what is drawn and what a double click does. Mouse input passes
// through to the page, which forwards double clicks.

#include <vector>

#include <QWidget>

#include "debug_page_rules.h"

class QPainter;

namespace ostrevan {

class CGraphicDebugBase : public QWidget {
    Q_OBJECT
public:
    explicit CGraphicDebugBase(QWidget* parent = nullptr);

    std::vector<RheostatDisplayItem>& Items() { return m_Items; }
    const std::vector<RheostatDisplayItem>& Items() const { return m_Items; }

    // A double click at a point of the display; the base does nothing.
    virtual void DoubleClickAt(const QPoint& point);

protected:
    virtual void DrawContent(QPainter& painter, const QRect& client) = 0;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<RheostatDisplayItem> m_Items;
};

}  // namespace ostrevan
