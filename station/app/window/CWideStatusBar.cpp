#include "CWideStatusBar.h"

#include <QFontDatabase>
#include <QPainter>

namespace ostrevan {

namespace {

constexpr int kLampSize = 20;

void DrawLamp(QPainter& painter, int x, int y, bool on)
{
    const QColor colour = on ? QColor(0, 176, 0) : QColor(220, 0, 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(150), 1));
    QRadialGradient shine(x + kLampSize / 3.0, y + kLampSize / 3.0, kLampSize);
    shine.setColorAt(0, colour.lighter(170));
    shine.setColorAt(1, colour);
    painter.setBrush(shine);
    painter.drawEllipse(x + 1, y + 1, kLampSize - 2, kLampSize - 2);
    painter.restore();
}

QFont LargeFont()
{
    QFont font("微软雅黑");
    font.setPixelSize(26);
    font.setWeight(QFont::Black);
    return font;
}

}  // namespace

QColor FromColourValue(unsigned colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

CWideStatusBar::CWideStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    setFixedHeight(kHeight);
}

void CWideStatusBar::SetFields(const StatusBarFields& fields)
{
    m_Fields = fields;
    update();
}

QSize CWideStatusBar::sizeHint() const
{
    return {32767, kHeight};
}

void CWideStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF2, 0xF2, 0xF2));

    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    painter.setPen(FromColourValue(m_Fields.serialColour));
    painter.drawText(QRect(width() - 150, 20, 150, height() - 20), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(m_Fields.serialText));

    painter.setFont(LargeFont());
    painter.setPen(Qt::black);
    painter.drawText(QRect(10, 3, 120, height() - 3), Qt::AlignLeft | Qt::AlignVCenter, "网络状态");
    DrawLamp(painter, 130, 15, m_Fields.commandLamp);
    DrawLamp(painter, 150, 15, m_Fields.dataLamp);

    painter.setPen(FromColourValue(m_Fields.serialNumberColour));
    painter.drawText(QRect(250, 3, std::max(0, width() - 420), height() - 3), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(m_Fields.serialNumberText));
}

}  // namespace ostrevan
