#include "CGraphicDebugRheostat.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>

#include "CDignetSettingDlg.h"

namespace ostrevan {

namespace {

constexpr int kDirCount = 6;
// A value 40 pixels high with its name 16 pixels high under it where the
// row has room, smaller where it has not. Names and values are never
// smaller than 13 pixels, a desktop's usual text (10 points at 96 dots an
// inch), which is what the rows of the smallest page (an 800 x 600
// screen) hold.
constexpr int kValuePixels = 40;
constexpr int kNamePixels = 16;
constexpr int kSmallestPixels = 13;
// A name goes under a value at least this large; in shorter rows it goes
// beside its value, and both take as much of the row's height as they can.
constexpr int kSmallestValueOverNamePixels = 20;
// Left margin of the texts in a cell. The frame of a DIR cell runs along
// the cell's first row and its second row from the bottom: the texts lie
// between.
constexpr int kTextLeft = 5;

QFont ValueFont(int pixels)
{
    QFont font("Arial");
    font.setPixelSize(pixels);
    font.setWeight(QFont::Black);
    font.setStretch(70);  // 20-pixel-wide figures
    return font;
}

QFont NameFont(int pixels)
{
    QFont font("Times New Roman");
    font.setPixelSize(pixels);
    return font;
}

int TextHeight(const QFont& font)
{
    return QFontMetrics(font).height();
}

// The largest size from pixels down whose line fits into room; the
// smallest size when none does.
int LargestFitting(QFont (*font)(int), int pixels, int room)
{
    while (pixels > kSmallestPixels && TextHeight(font(pixels)) > room)
        --pixels;
    return pixels;
}

bool IsDirItem(int index)
{
    return index >= kFirstDirItem && index < kFirstDirItem + kDirCount;
}

}  // namespace

CGraphicDebugRheostat::CGraphicDebugRheostat(QWidget* parent) : CGraphicDebugBase(parent) {}

CGraphicDebugRheostat::CellLook CGraphicDebugRheostat::LookFor(const RheostatGrid& grid)
{
    // The room inside a cell's frame.
    const int room = grid.rowHeight - 3;
    const QFont name = NameFont(kNamePixels);
    for (int pixels = kValuePixels; pixels >= kSmallestValueOverNamePixels; --pixels) {
        const QFont value = ValueFont(pixels);
        if (TextHeight(value) + TextHeight(name) <= room)
            return {value, name, true};
    }
    // Short rows: the name beside its value.
    return {ValueFont(LargestFitting(ValueFont, kValuePixels, room)),
            NameFont(LargestFitting(NameFont, kNamePixels, room)), false};
}

CGraphicDebugRheostat::CellPlaces CGraphicDebugRheostat::PlacesIn(const RheostatGrid& grid, const CellLook& look,
                                                                  int index, const QString& value, const QString& name)
{
    const int x = (index % grid.columns) * grid.cellWidth;
    const int y = 1 + (index / grid.columns) * grid.rowHeight;
    const QFontMetrics valueMetrics(look.valueFont);
    const QFontMetrics nameMetrics(look.nameFont);
    CellPlaces places;
    const int top = y + 1;
    places.value = QRect(x + kTextLeft, top, valueMetrics.horizontalAdvance(value), valueMetrics.height());
    if (look.nameUnderValue) {
        places.name = QRect(x + kTextLeft, places.value.bottom() + 1, nameMetrics.horizontalAdvance(name),
                            nameMetrics.height());
    } else {
        const int centred = top + (valueMetrics.height() - nameMetrics.height()) / 2;
        places.name = QRect(places.value.right() + 1 + valueMetrics.averageCharWidth(), centred,
                            nameMetrics.horizontalAdvance(name), nameMetrics.height());
    }
    if (IsDirItem(index))
        places.frame = QRect(QPoint(x + 1, y), QPoint(x + grid.cellWidth - 1, y + grid.rowHeight - 2));
    return places;
}

CGraphicDebugRheostat::CellPlaces CGraphicDebugRheostat::PlacesOf(int index) const
{
    const RheostatGrid grid = RheostatGridFor(width(), height(), Items().size());
    const RheostatDisplayItem& item = Items().at(static_cast<std::size_t>(index));
    return PlacesIn(grid, LookFor(grid), index, QString::fromStdString(RheostatValueText(item.value, item.state)),
                    QString::fromStdString(item.name));
}

void CGraphicDebugRheostat::DrawContent(QPainter& painter, const QRect& client)
{
    const RheostatGrid grid = RheostatGridFor(client.width(), client.height(), Items().size());
    const CellLook look = LookFor(grid);
    QColor colour(0, 255, 0);
    for (std::size_t i = 0; i < Items().size(); ++i) {
        const RheostatDisplayItem& item = Items()[i];
        const int index = static_cast<int>(i);
        const QString value = QString::fromStdString(RheostatValueText(item.value, item.state));
        const QString name = QString::fromStdString(item.name);
        const CellPlaces places = PlacesIn(grid, look, index, value, name);
        if (const auto rgb = RheostatStateColour(item.state))
            colour = QColor::fromRgb(*rgb);
        painter.setFont(look.valueFont);
        painter.setPen(colour);
        painter.drawText(places.value, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, value);
        painter.setFont(look.nameFont);
        painter.setPen(Qt::white);
        painter.drawText(places.name, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, name);
        if (!places.frame.isNull()) {
            painter.setPen(QColor(0, 255, 0));
            painter.drawRect(places.frame.adjusted(0, 0, -1, -1));
        }
    }
}

void CGraphicDebugRheostat::DoubleClickAt(const QPoint& point)
{
    const RheostatGrid grid = RheostatGridFor(width(), height(), Items().size());
    const int cell = RheostatCellAt(grid, point.x(), point.y());
    if (cell < kFirstDirItem || cell >= kFirstDirItem + kDirCount)
        return;
    CDignetSettingDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (m_VoltageSink)
        m_VoltageSink(cell - kFirstDirItem, ClampVoltage(dialog.Voltage()));
}

}  // namespace ostrevan
