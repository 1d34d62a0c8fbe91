/*
 * Runs the waveform view. It places the axis combo, paging buttons, note edit and wave panels from
 * LayoutWaveView, and paints the note count and the current note's CIS thumbnail itself.
 * UpdateView reads the count and current slot from the store, then refreshes the waves, the
 * thumbnail or both, depending on the update type. Paging, typing a note number and choosing an
 * axis all report the note through m_ShowNote. Double clicks are hit-tested against the same
 * layout to open the large wave pop-up or the CIS image viewer.
 */
#include "CWaveDlg.h"

#include <algorithm>

#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "CCISImgShow.h"
#include "CShowWave.h"
#include "CWaveStatic.h"
#include "text_fit.h"

namespace ostrevan {

namespace {

// Index of "电压值" in the combo and its starting choice; waves on any other axis are drawn
// auto-ranged.
constexpr int kVoltageAxis = 2;

QRect ToQRect(const PlotRect& rect)
{
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

}  // namespace

CWaveDlg::CWaveDlg(QWidget* parent)
    : QWidget(parent),
      m_ShowWave(new CShowWave(this)),
      m_Viewer(new CCISImgShow(this)),
      m_Edit(new QLineEdit("0", this)),
      m_Previous(new QPushButton("上一页", this)),
      m_Next(new QPushButton("下一页", this)),
      m_Axis(new QComboBox(this))
{
    setObjectName("CWaveDlg");
    m_ShowWave->hide();
    m_Viewer->hide();
    m_Viewer->setWindowFlag(Qt::WindowStaysOnTopHint);
    // The edit holds a one-based note number, limited to 0..999999.
    m_Edit->setValidator(new QIntValidator(0, 999999, m_Edit));
    m_Axis->addItems({"码盘值", "时间值", "电压值"});
    m_Axis->setCurrentIndex(kVoltageAxis);
    for (std::size_t i = 0; i < m_Panels.size(); ++i) {
        m_Panels[i] = new CWaveStatic(this);
        m_Panels[i]->setVisible(i < kWaveShownPanels);
    }
    connect(m_Previous, &QPushButton::clicked, this, [this] { Page(PreviousNote(m_Current)); });
    connect(m_Next, &QPushButton::clicked, this, [this] { Page(NextNote(m_Current, m_Count)); });
    // textEdited fires only on the user's typing, not on setText. When NoteFromEdit returns a
    // number to show, the edit is rewritten with it while the slot it chose becomes current.
    connect(m_Edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        const TypedNote note = NoteFromEdit(text.toInt(), m_Count);
        m_Current = note.current;
        if (note.shown)
            m_Edit->setText(QString::number(*note.shown));
        if (m_ShowNote)
            m_ShowNote(m_Current);
    });
    // The axis is read only in ShowWaves, so the current note is sent again rather than redrawn
    // here.
    connect(m_Axis, &QComboBox::activated, this, [this] {
        if (m_ShowNote)
            m_ShowNote(m_Current);
    });
}

void CWaveDlg::Layout(int left, int top, int right, int bottom)
{
    // Kept because painting, ThumbnailRect and the double-click hit test all recompute the layout
    // from it.
    m_Layout = {left, top, right, bottom};
    const WaveViewLayout layout = LayoutWaveView(m_Layout);
    m_Axis->setGeometry(ToQRect(layout.combo));
    m_Previous->setGeometry(ToQRect(layout.previous));
    m_Edit->setGeometry(ToQRect(layout.edit));
    m_Next->setGeometry(ToQRect(layout.next));
    for (std::size_t i = 0; i < m_Panels.size(); ++i)
        m_Panels[i]->setGeometry(ToQRect(layout.panels[i]));
    update();
}

void CWaveDlg::Page(int current)
{
    m_Current = current;
    ShowCurrent();
    if (m_ShowNote)
        m_ShowNote(m_Current);
}

void CWaveDlg::ShowCurrent()
{
    // Blocks the edit's signals while the zero-based m_Current is shown as a one-based number.
    const QSignalBlocker blocker(m_Edit);
    m_Edit->setText(QString::number(m_Current + 1));
}

void CWaveDlg::UpdateView(CMachineData& store, int type)
{
    // Count and current slot are re-read on every update, whatever its type.
    m_Count = static_cast<int>(store.WaveSlotCount());
    m_Current = static_cast<int>(store.CurrentWaveSlot());
    ShowCurrent();
    switch (type) {
    case 0:
        ShowWaves(store);
        TakeThumbnail(store);
        update();
        break;
    case 4:
        ShowWaves(store);
        break;
    case 6:
        TakeThumbnail(store);
        update();
        break;
    // The thumbnail is taken without update(), so it appears only at the next repaint.
    case 9:
        TakeThumbnail(store);
        break;
    default:
        update();  // the count text
        break;
    }
}

void CWaveDlg::ShowWaves(CMachineData& store)
{
    const int axis = m_Axis->currentIndex();
    // The validity result colours every panel: green when valid, red when not. Only the first
    // kWaveShownPanels panels get new samples.
    const bool valid = store.GetWaveCurves(axis, m_Waves);
    for (CWaveStatic* panel : m_Panels)
        panel->SetLineColour(valid ? QColor(0, 255, 0) : QColor(255, 0, 0));
    const std::size_t shown = std::min<std::size_t>(m_Waves.size(), kWaveShownPanels);
    for (std::size_t i = 0; i < shown; ++i)
        m_Panels[i]->SetWave(m_Waves[i].values, QString::fromStdString(m_Waves[i].name), axis != kVoltageAxis);
}

void CWaveDlg::TakeThumbnail(CMachineData& store)
{
    // The slot is m_Current clamped to at least 0 and at most LastFullImageIndex; current 7 with
    // last full image 4 reads image 4.
    const auto n = std::min<std::size_t>(store.LastFullImageIndex(), static_cast<std::size_t>(std::max(m_Current, 0)));
    IMAGE_RECORD record{};
    store.GetCisImage(n, record);
    m_ThumbnailSide = static_cast<int>(record.side);
    // A record with no pixels or a zero size keeps the previous m_Thumbnail. paintEvent then draws
    // a black box of that image's size.
    m_ThumbnailPixels = record.pixels != nullptr && record.width > 0 && record.height > 0;
    if (m_ThumbnailPixels) {
        const int width = static_cast<int>(record.width);
        // The store keeps bottom-up rows, as the viewer and the serial-number
        // view read them.
        m_Thumbnail =
            QImage(record.pixels, width, static_cast<int>(record.height), width, QImage::Format_Grayscale8).mirrored();
    }
    const auto& saved = store.FullImageIndexes();
    // The viewer link is set only when the saved index list has an even length and holds this
    // record's index, and the image has pixels. Otherwise it is -1 and a double click on the
    // thumbnail does nothing.
    const bool bothSides = saved.size() % 2 == 0
        && std::find(saved.begin(), saved.end(), record.index) != saved.end();
    m_Link = bothSides && m_ThumbnailPixels ? static_cast<int>(record.index) : -1;
    m_Folder = store.BatchPath();
}

QRect CWaveDlg::ThumbnailRect() const
{
    if (m_Thumbnail.isNull())
        return {};
    const PlotRect box = LayoutWaveView(m_Layout).thumbnailBox;
    const PlotPoint size = ThumbnailSize(box, m_Thumbnail.width(), m_Thumbnail.height());
    // The image spans x from left + 21 to left + size.x - 1 and y from top + 1 to top + size.y -
    // 1. That leaves a 20-pixel strip on the left for the 正/反 label and a 1-pixel gap inside the
    // red frame.
    return QRect(box.left + 21, box.top + 1, size.x - 22, size.y - 2);
}

// The count text between "上一页" and the note-number edit; a count too long
// for that room is drawn smaller rather than run into the edit.
void CWaveDlg::PaintCount(QPainter& painter) const
{
    constexpr int kGap = 4;
    constexpr int kSmallestPixels = 9;
    const WaveViewLayout layout = LayoutWaveView(m_Layout);
    // The room starts 4 pixels right of 上一页 and ends 4 pixels before the edit. It is 30 pixels
    // high from 26 above the bottom.
    const QRect room(layout.previous.right + kGap, height() - 26,
                     layout.edit.left - layout.previous.right - 2 * kGap, 30);
    const QString text = QString("总张数：%1/").arg(m_Count);
    painter.setPen(Qt::black);
    painter.setFont(FontToFit(QFont("Arial", 12), {text}, room.width(), kSmallestPixels));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignTop, text);
}

void CWaveDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    PaintCount(painter);
    if (m_Thumbnail.isNull())
        return;
    const PlotRect box = LayoutWaveView(m_Layout).thumbnailBox;
    const QPoint origin(box.left, box.top);
    painter.fillRect(ToQRect(box), Qt::white);
    const PlotPoint size = ThumbnailSize(box, m_Thumbnail.width(), m_Thumbnail.height());
    if (!m_ThumbnailPixels) {
        // A thumbnail without pixels is shown as a black area where the image would be.
        painter.fillRect(QRect(origin + QPoint(21, 1), origin + QPoint(size.x - 1, size.y - 1)), Qt::black);
        return;
    }
    painter.setFont(QFont("Arial", 12));
    painter.drawText(origin + QPoint(3, 3 + painter.fontMetrics().ascent()), ThumbnailLabel());
    // The red frame marks a thumbnail whose double click opens the viewer.
    if (m_Link >= 0) {
        painter.setPen(QColor(255, 0, 0));
        painter.drawRect(QRect(origin + QPoint(20, 0), origin + QPoint(size.x, size.y)));
    }
    painter.drawImage(ThumbnailRect(), m_Thumbnail);
}

void CWaveDlg::OnPageDblClk(int x, int y)
{
    const WaveClick click = HitWaveView(m_Layout, x, y, m_Waves.size());
    if (click.kind == WaveClick::Thumbnail) {
        // The viewer opens only for a linked thumbnail whose images load; it is raised because it
        // stays on top.
        if (m_Link >= 0 && m_Viewer->LoadImages(m_Link, m_Folder)) {
            m_Viewer->showMaximized();
            m_Viewer->raise();
        }
    } else if (click.kind == WaveClick::Panel) {
        // click.panel indexes m_Waves directly, so HitWaveView, given m_Waves.size(), must return
        // only panels below that count.
        const WAVE_CURVE& wave = m_Waves[static_cast<std::size_t>(click.panel)];
        m_ShowWave->SetWave(wave.values, QString::fromStdString(wave.name));
        m_ShowWave->show();
    }
}

}  // namespace ostrevan
