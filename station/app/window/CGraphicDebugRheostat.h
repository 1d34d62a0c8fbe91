#pragma once

// The debug page's potentiometer display: 28 values in 150-pixel columns,
// the six digital potentiometers (DIR1-DIR6) framed in green and coloured
// by their state. A double click on one of them asks for its voltage.

#include <functional>

#include <QFont>
#include <QRect>

#include "CGraphicDebugBase.h"
#include "debug_page_rules.h"

namespace ostrevan {

class CGraphicDebugRheostat : public CGraphicDebugBase {
    Q_OBJECT
public:
    // channel 0 ... 5 (DIR1 ... DIR6), voltage 1100 ... 5000.
    using VoltageSink = std::function<void(int channel, int voltage)>;

    explicit CGraphicDebugRheostat(QWidget* parent = nullptr);

    void SetVoltageSink(VoltageSink sink) { m_VoltageSink = std::move(sink); }
    void DoubleClickAt(const QPoint& point) override;

    // How the cells of a display of the given size are drawn: the fonts of
    // the values and names, and whether a cell's name sits under its value
    // (rows tall enough) or beside it (short rows, as on a small screen).
    struct CellLook {
        QFont valueFont;
        QFont nameFont;
        bool nameUnderValue = true;
    };
    static CellLook LookFor(const RheostatGrid& grid);
    // Where cell index's value and name are drawn, and the green frame of
    // DIR1-DIR6 (empty for the other cells), in control coordinates: the
    // texts lie inside the frame and apart from each other.
    struct CellPlaces {
        QRect value;
        QRect name;
        QRect frame;
    };
    CellPlaces PlacesOf(int index) const;

protected:
    void DrawContent(QPainter& painter, const QRect& client) override;

private:
    static CellPlaces PlacesIn(const RheostatGrid& grid, const CellLook& look, int index, const QString& value,
                               const QString& name);

    VoltageSink m_VoltageSink;
};

}  // namespace ostrevan
