/*
 * Draws a waveform across the whole window in green. While the mouse is over a sample, it also
 * draws a yellow vertical cursor and a boxed readout of that sample's index and value. Mouse
 * tracking makes each move store the point and repaint. SetWave replaces the samples and the
 * title.
 */
#include "CShowWave.h"

#include <QMouseEvent>
#include <QPainter>

#include "CWaveStatic.h"
#include "text_fit.h"
#include "wave_plot.h"

namespace ostrevan {

CShowWave::CShowWave(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("波形显示");
    // Without mouse tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
    resize(1066, 574);  // 711 x 353 dialog units
}

void CShowWave::SetWave(std::vector<std::int32_t> samples, const QString& name)
{
    // The samples are taken by value and moved in, so a caller can hand over its vector without a
    // copy.
    m_Samples = std::move(samples);
    setWindowTitle(name);
    update();
}

void CShowWave::mouseMoveEvent(QMouseEvent* event)
{
    m_Mouse = event->position().toPoint();
    update();
}

void CShowWave::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintWave(painter, m_Samples, false, QColor(0, 255, 0), width(), height());
    const auto readout = ReadoutAt(m_Mouse.x(), m_Mouse.y(), m_Samples.size(), width(), height());
    // When ReadoutAt finds no sample at the mouse point, only the wave is drawn.
    if (!readout)
        return;
    painter.setPen(QPen(QColor(255, 255, 0), 1));
    painter.drawLine(m_Mouse.x(), 0, m_Mouse.x(), height());
    const QRect box(readout->box.x, readout->box.y, kReadoutWidth, kReadoutHeight);
    painter.fillRect(box, Qt::black);
    painter.setPen(QPen(Qt::white, 2));
    // The outline is inset 1 px so that the 2 px pen stays inside the filled box.
    painter.drawRect(box.adjusted(1, 1, -1, -1));
    // A long figure is drawn smaller rather than under the box's border.
    const QString xText = QString("x = %1").arg(static_cast<qulonglong>(readout->sample));
    // The readout's sample indexes m_Samples, whose size ReadoutAt was given.
    const QString yText = QString("y = %1").arg(m_Samples[readout->sample]);
    constexpr int kTextLeft = 10;
    constexpr int kSmallestPixels = 8;
    // FontToFit sizes Arial 12 down until both lines fit 14 px less than the box width, but not
    // below 8 px.
    painter.setFont(FontToFit(QFont("Arial", 12), {xText, yText}, kReadoutWidth - kTextLeft - 4, kSmallestPixels));
    const int ascent = painter.fontMetrics().ascent();
    // drawText places text on its baseline, so the ascent is added to each line's top. The two
    // lines start 20 px apart.
    painter.drawText(box.left() + kTextLeft, box.top() + 3 + ascent, xText);
    painter.drawText(box.left() + kTextLeft, box.top() + 23 + ascent, yText);
}

}  // namespace ostrevan
