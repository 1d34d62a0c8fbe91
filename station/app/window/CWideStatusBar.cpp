/*
 * Paints the whole status bar by hand from the last StatusBarFields. The serial-port text sits at
 * the right edge and "网络状态" with two lamps at the left. The machine's serial number fills the
 * space between and shrinks to fit. SetFields stores the fields and schedules a repaint. Field
 * colours are 0x00BBGGRR values, adjusted by ReadableOn against the palette's window colours.
 */
#include "CWideStatusBar.h"

#include <QFontDatabase>
#include <QPainter>

#include "application_look.h"

namespace ostrevan {

namespace {

// Lamps are 20-pixel squares; the two drawn at x 130 and 150 sit edge to edge.
constexpr int kLampSize = 20;
// The serial text's room at the right edge, and the gap left before it.
constexpr int kSerialTextWidth = 150;
constexpr int kSerialNumberLeft = 250;
constexpr int kGap = 8;
// The smallest size the serial number is drawn at on a narrow bar.
constexpr int kSmallestSerialNumberPixels = 12;

void DrawLamp(QPainter& painter, int x, int y, bool on)
{
    const QColor colour = on ? QColor(0, 176, 0) : QColor(220, 0, 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(150), 1));
    // The light spot sits a third of the lamp (about 6.7 px) from its top-left corner and spreads
    // over the whole lamp, so the lamp looks lit from the top left.
    QRadialGradient shine(x + kLampSize / 3.0, y + kLampSize / 3.0, kLampSize);
    shine.setColorAt(0, colour.lighter(170));
    shine.setColorAt(1, colour);
    painter.setBrush(shine);
    // Drawn 1 pixel inside the 20-pixel square on each side, so the outline stays within it.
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
    // The low byte is red, then green, then blue, and the top byte is ignored; 0x00336699 gives
    // red 0x99, green 0x66, blue 0x33.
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
    // Asks for the largest widget width so the frame's layout gives the bar all the room it has;
    // the height stays 50.
    return {32767, kHeight};
}

void CWideStatusBar::paintEvent(QPaintEvent*)
{
    // The frame's colours of the look; the state's colours as they are
    // where they read well on them, else brought towards the look's text.
    const QColor ground = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    QPainter painter(this);
    painter.fillRect(rect(), ground);

    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    painter.setPen(ReadableOn(FromColourValue(m_Fields.serialColour), ground, text));
    // The serial text takes the right 150 pixels, from y 20 down to the bottom.
    painter.drawText(QRect(width() - kSerialTextWidth, 20, kSerialTextWidth, height() - 20), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(m_Fields.serialText));

    painter.setFont(LargeFont());
    painter.setPen(text);
    painter.drawText(QRect(10, 3, 120, height() - 3), Qt::AlignLeft | Qt::AlignVCenter, "网络状态");
    DrawLamp(painter, 130, 15, m_Fields.commandLamp);
    DrawLamp(painter, 150, 15, m_Fields.dataLamp);

    painter.setFont(SerialNumberFont());
    painter.setPen(ReadableOn(FromColourValue(m_Fields.serialNumberColour), ground, text));
    painter.drawText(SerialNumberPlace(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(m_Fields.serialNumberText));
}

QRect CWideStatusBar::SerialNumberPlace() const
{
    // Width is the bar's width minus 150, 8 and 250, clamped at 0; an 800-pixel bar gives 392, and
    // any bar narrower than 408 gives 0.
    return {kSerialNumberLeft, 3, std::max(0, width() - kSerialTextWidth - kGap - kSerialNumberLeft), height() - 3};
}

QFont CWideStatusBar::SerialNumberFont() const
{
    QFont font = LargeFont();
    const QString number = QString::fromStdString(m_Fields.serialNumberText);
    const int room = SerialNumberPlace().width();
    // Shrinks one pixel at a time from 26. It stops when the number fits or at 12 pixels, where a
    // long number can still overrun its room.
    while (font.pixelSize() > kSmallestSerialNumberPixels && QFontMetrics(font).horizontalAdvance(number) > room)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

}  // namespace ostrevan
