/*
 * Base of the debug displays: it paints nothing while it holds no items, and otherwise lets the
 * subclass draw onto a black off-screen pixmap that is then copied in one go.
 */
#include "CGraphicDebugBase.h"

#include <QPainter>
#include <QPixmap>

namespace ostrevan {

CGraphicDebugBase::CGraphicDebugBase(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CGraphicDebugBase::DoubleClickAt(const QPoint&) {}

void CGraphicDebugBase::paintEvent(QPaintEvent*)
{
    if (m_Items.empty())
        return;
    QPixmap buffer(size());
    buffer.fill(Qt::black);
    {
        QPainter offscreen(&buffer);
        DrawContent(offscreen, rect());
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

}  // namespace ostrevan
