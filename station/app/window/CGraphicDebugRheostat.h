#pragma once

// The debug page's potentiometer display: 28 values in 150-pixel columns,
// the six digital potentiometers (DIR1-DIR6) framed in green and coloured
// by their state. A double click on one of them asks for its voltage.

#include <functional>

#include "CGraphicDebugBase.h"

namespace ostrevan {

class CGraphicDebugRheostat : public CGraphicDebugBase {
    Q_OBJECT
public:
    // channel 0 ... 5 (DIR1 ... DIR6), voltage 1100 ... 5000.
    using VoltageSink = std::function<void(int channel, int voltage)>;

    explicit CGraphicDebugRheostat(QWidget* parent = nullptr);

    void SetVoltageSink(VoltageSink sink) { m_VoltageSink = std::move(sink); }
    void DoubleClickAt(const QPoint& point) override;

protected:
    void DrawContent(QPainter& painter, const QRect& client) override;

private:
    VoltageSink m_VoltageSink;
};

}  // namespace ostrevan
