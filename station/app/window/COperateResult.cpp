/*
 * Draws a result indicator. For states 0 to 3 it stretches a 30 × 30 picture of a coloured disc
 * with a white sign over the whole control. State 4 fills the control with white, and any other
 * state draws nothing. SetState keeps the state and schedules a repaint.
 */
#include "COperateResult.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace ostrevan {

namespace {

constexpr int kBitmapSize = 30;

// The 30 x 30 picture of states 0 ... 3: a coloured disc with a white sign.
QImage ResultBitmap(int state)
{
    static const QColor kDiscs[] = {QColor(0, 160, 60), QColor(210, 30, 30), QColor(30, 90, 200),
                                    QColor(240, 140, 20)};
    QImage image(kBitmapSize, kBitmapSize, QImage::Format_RGB32);
    // Format_RGB32 has no alpha, so the corners outside the disc are painted white rather than
    // left undefined.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kDiscs[state]);
    painter.drawEllipse(QRectF(1, 1, 28, 28));
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (state) {
    case 0: {
        QPainterPath tick;
        tick.moveTo(8, 15);
        tick.lineTo(13, 20);
        tick.lineTo(22, 10);
        painter.drawPath(tick);
        break;
    }
    case 1:
        painter.drawLine(QPointF(10, 10), QPointF(20, 20));
        painter.drawLine(QPointF(20, 10), QPointF(10, 20));
        break;
    case 2: {
        QPainterPath mark;
        mark.moveTo(11, 11);
        mark.cubicTo(11, 6, 19, 6, 19, 11);
        mark.cubicTo(19, 14, 15, 14, 15, 18);
        painter.drawPath(mark);
        painter.drawPoint(QPointF(15, 23));
        break;
    }
    default:
        painter.drawLine(QPointF(15, 7), QPointF(15, 17));
        painter.drawPoint(QPointF(15, 23));
        break;
    }
    return image;
}

}  // namespace

COperateResult::COperateResult(QWidget* parent) : QWidget(parent) {}

void COperateResult::SetState(int state)
{
    m_State = state;
    // update() only schedules a paint, so several SetState calls before the next paint draw once,
    // with the last state.
    update();
}

void COperateResult::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_State >= 0 && m_State <= 3) {
        // Built on the first paint that has a state from 0 to 3 and then shared by every
        // indicator. drawImage scales each picture to rect(), so a 60 × 60 control shows the sign
        // at twice its drawn size.
        static const QImage kBitmaps[] = {ResultBitmap(0), ResultBitmap(1), ResultBitmap(2), ResultBitmap(3)};
        painter.drawImage(rect(), kBitmaps[m_State]);
    } else if (m_State == 4) {
        painter.fillRect(rect(), Qt::white);
    }
}

}  // namespace ostrevan
