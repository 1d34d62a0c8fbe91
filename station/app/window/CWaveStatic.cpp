/*
 * Paints one wave panel: a black background, the samples as a polyline in the line colour, and the
 * title in white when there are samples. PaintWave draws into any area, so other widgets draw
 * their waves with the same code.
 */
#include "CWaveStatic.h"

#include <QPainter>

#include "wave_plot.h"

namespace ostrevan {

CWaveStatic::CWaveStatic(QWidget* parent) : QWidget(parent)
{
    // Opaque painting holds because PaintWave fills the whole area black first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // double clicks belong to the page
}

void CWaveStatic::SetWave(std::vector<std::int32_t> samples, const QString& title, bool autoRange)
{
    m_Samples = std::move(samples);
    m_Title = title;
    m_AutoRange = autoRange;
    // repaint() paints at once rather than queueing as update() would.
    repaint();
}

void PaintWave(QPainter& painter, std::span<const std::int32_t> samples, bool autoRange, const QColor& line, int width,
               int height)
{
    painter.fillRect(0, 0, width, height, Qt::black);
    // Empty samples stop after the black fill, so PlotRangeOf and WavePolyline never see them; the
    // title is skipped as well.
    if (samples.empty())
        return;
    const WaveRange range = PlotRangeOf(samples, autoRange);
    const std::vector<PlotPoint> points = WavePolyline(samples, range, !autoRange, width, height);
    QPolygon polyline;
    polyline.reserve(static_cast<int>(points.size()));
    for (const PlotPoint& point : points)
        polyline << QPoint(point.x, point.y);
    painter.setPen(QPen(line, 1));
    painter.drawPolyline(polyline);
}

void CWaveStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintWave(painter, m_Samples, m_AutoRange, m_LineColour, width(), height());
    if (m_Samples.empty())
        return;
    painter.setPen(Qt::white);
    painter.setFont(QFont("Arial", 12));
    painter.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignTop, m_Title);
}

}  // namespace ostrevan
