#include "CGraphicDebugRheostat.h"

#include <algorithm>

#include <QFont>
#include <QPainter>

#include "CDignetSettingDlg.h"

namespace ostrevan {

namespace {

constexpr int kDirCount = 6;
// A cell shows its value 40 pixels high and its name 44 pixels down; rows
// lower than this get both smaller so that they stay apart.
constexpr double kFullRowHeight = 62.0;

QFont ValueFont(double scale)
{
    QFont font("Arial");
    font.setPixelSize(std::max(10, static_cast<int>(40 * scale)));
    font.setWeight(QFont::Black);
    font.setStretch(70);  // 20-pixel-wide figures
    return font;
}

QFont NameFont(double scale)
{
    QFont font("Times New Roman");
    font.setPixelSize(std::max(9, static_cast<int>(16 * scale)));
    return font;
}

}  // namespace

CGraphicDebugRheostat::CGraphicDebugRheostat(QWidget* parent) : CGraphicDebugBase(parent) {}

void CGraphicDebugRheostat::DrawContent(QPainter& painter, const QRect& client)
{
    const RheostatGrid grid = RheostatGridFor(client.width(), client.height(), Items().size());
    const double scale = std::min(1.0, grid.rowHeight / kFullRowHeight);
    const QFont valueFont = ValueFont(scale);
    const QFont nameFont = NameFont(scale);
    const int nameAt = static_cast<int>(44 * scale);
    const int valueAscent = QFontMetrics(valueFont).ascent();
    const int nameAscent = QFontMetrics(nameFont).ascent();
    QColor colour(0, 255, 0);
    for (std::size_t i = 0; i < Items().size(); ++i) {
        const RheostatDisplayItem& item = Items()[i];
        const int index = static_cast<int>(i);
        const int x = (index % grid.columns) * grid.cellWidth;
        const int y = 1 + (index / grid.columns) * grid.rowHeight;
        if (const auto rgb = RheostatStateColour(item.state))
            colour = QColor::fromRgb(*rgb);
        painter.setFont(valueFont);
        painter.setPen(colour);
        painter.drawText(x + 5, y - 1 + valueAscent, QString::fromStdString(RheostatValueText(item.value, item.state)));
        painter.setFont(nameFont);
        painter.setPen(Qt::white);
        painter.drawText(x + 5, y + nameAt + nameAscent, QString::fromStdString(item.name));
        if (index >= kFirstDirItem && index < kFirstDirItem + kDirCount) {
            painter.setPen(QColor(0, 255, 0));
            const QPoint corners[] = {{x + 1, y}, {x + grid.cellWidth - 1, y},
                                      {x + grid.cellWidth - 1, y + grid.rowHeight - 2},
                                      {x + 1, y + grid.rowHeight - 2}, {x + 1, y}};
            painter.drawPolyline(corners, 5);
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
