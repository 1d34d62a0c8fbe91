/*
 * Lays out the running-notes page by fixed geometry: the learning group on the left, the waveform
 * view from kWaveLeft, and the results grid over the serial-number image strip at the right edge.
 * UpdatePage routes each update type from the store to the wave view, the grid, the serial image
 * or the learning indicators. The learning buttons mark their indicators with state 4 and ask the
 * attached frame to start learning. LoadSettings lays out the waveform view from the rectangle
 * last given to MovePage.
 */
#include "CRunCashDlg.h"

#include <algorithm>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "CCISImgShow.h"
#include "CImgShow.h"
#include "CNoteGrid.h"
#include "COperateResult.h"
#include "CWaveDlg.h"
#include "debug_page_rules.h"
#include "frame_core.h"
#include "config_files.h"

namespace ostrevan {

namespace {

constexpr int kIndicatorSize = 30;
constexpr int kGridWidth = 320;
constexpr int kSerialImageHeight = 40;
constexpr int kSerialColumn = 5;
// The waveform view's left edge, and its narrowest width that keeps the
// paging row whole; the lowest page that still shows the learning group,
// some grid rows and the panels.
constexpr int kWaveLeft = 195;
constexpr int kWaveMinWidth = 455;
constexpr int kMinimumHeight = 320;

// FlagIndicatorState is given the indicator's current state as well as the flag, so the new state
// can depend on both.
void ShowFlag(COperateResult& indicator, std::int32_t flag)
{
    indicator.SetState(FlagIndicatorState(flag, indicator.State()));
}

}  // namespace

CRunCashDlg::CRunCashDlg(QWidget* parent)
    : CBasicDlg(parent),
      m_WaveDlg(new CWaveDlg(this)),
      m_Grid(new CNoteGrid({"序号", "面额", "版本", "错误类型", "方向", "冠字号"}, {40, 40, 40, 65, 40, 73}, this)),
      m_Adaptive(nullptr),
      m_Tape(nullptr),
      m_Maker(nullptr),
      m_SerialView(new CImgShow(this))
{
    setObjectName("CRunCashDlg");
    m_Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 5 is 冠字号, the last of the six headers.
    m_Grid->FitSerialColumn(kSerialColumn);
    auto* group = new QGroupBox("学习状态", this);
    group->setGeometry(8, 8, 180, 235);
    m_Adaptive = new QPushButton("自适应学习", this);
    m_Adaptive->setGeometry(20, 30, 110, 26);
    auto* makerLabel = new QLabel("对应CIS型号", this);
    makerLabel->setGeometry(20, 62, 75, 20);
    m_Maker = new QLineEdit(this);
    m_Maker->setReadOnly(true);
    m_Maker->setGeometry(98, 60, 80, 22);
    const char* labels[] = {"100元05版训练", "100元99版训练", "50元05版训练"};
    // The labels sit 37 px apart from y = 95. The indicators below use the same pitch from y = 90,
    // so indicator k sits beside label k, and indicator 3 (y = 201) sits beside the tape button at
    // y = 203.
    for (int k = 0; k < 3; ++k) {
        auto* label = new QLabel(labels[k], this);
        label->setGeometry(20, 95 + 37 * k, 115, 20);
    }
    m_Tape = new QPushButton("胶带纸学习", this);
    m_Tape->setGeometry(20, 203, 110, 26);
    for (std::size_t k = 0; k < m_Indicators.size(); ++k) {
        m_Indicators[k] = new COperateResult(this);
        m_Indicators[k]->setObjectName("1137");
        m_Indicators[k]->setGeometry(140, 90 + 37 * static_cast<int>(k), kIndicatorSize, kIndicatorSize);
    }
    m_SerialView->setObjectName("1063");
    m_SerialView->SetStretch(true);
    connect(m_Adaptive, &QPushButton::clicked, this, [this] { StartLearning(false); });
    connect(m_Tape, &QPushButton::clicked, this, [this] { StartLearning(true); });
    connect(m_Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // NoteOfClickedRow maps the grid row to a note using the highest filled row. A negative
        // result means the row holds no note.
        const int note = NoteOfClickedRow(row, m_Rows.highestRow);
        if (note >= 0 && m_Frame != nullptr)
            m_Frame->ShowNote(note);
    });
}

// The grid's column, at least as wide as the template's, so that every
// column shows without scrolling sideways.
int CRunCashDlg::GridAreaWidth() const
{
    // For example, a FullWidth of 300 gives 320, and a FullWidth of 400 gives 402.
    return std::max(kGridWidth, m_Grid->FullWidth() + 2);
}

QSize CRunCashDlg::minimumSizeHint() const
{
    // With the narrowest grid area this is 195 + 455 + 320 = 970 px wide.
    return {kWaveLeft + kWaveMinWidth + GridAreaWidth(), kMinimumHeight};
}

void CRunCashDlg::AttachFrame(FrameCore* frame)
{
    m_Frame = frame;
    // The callback checks m_Frame each time it runs, not only when it is installed.
    m_WaveDlg->SetShowNote([this](int note) {
        if (m_Frame != nullptr)
            m_Frame->ShowNote(note);
    });
}

void CRunCashDlg::StartLearning(bool tape)
{
    if (tape) {
        // The indicators are marked before the frame check, so they change even when no frame is
        // attached.
        m_Indicators[3]->SetState(4);
    } else {
        for (std::size_t k = 0; k < 3; ++k)
            m_Indicators[k]->SetState(4);
    }
    if (m_Frame == nullptr)
        return;
    if (tape)
        m_Frame->StartTapeLearning();
    else
        m_Frame->StartAdaptiveLearning();
}

void CRunCashDlg::UpdatePage(int type, CMachineData& store)
{
    switch (type) {
    case update::kStore:
        m_WaveDlg->UpdateView(store, update::kStore);
        // A store update refills every row. A note-result update fills rows incrementally and
        // scrolls only when FillResultRows returns true.
        FillAllResultRows(*m_Grid, m_Rows, store.Notes(), store.LastNoteIndex());
        ShowSerialImage(store);
        break;
    // These types go only to the waveform view, which is passed the type itself.
    case 4:
    case 6:
    case 9:
        m_WaveDlg->UpdateView(store, type);
        break;
    case update::kNoteResult:
        if (FillResultRows(*m_Grid, m_Rows, store.Notes(), store.LastNoteIndex())) {
            const int row = HighestShownRow(m_Rows, m_Grid->rowCount());
            // A negative row from HighestShownRow means there is nothing to scroll to.
            if (row >= 0)
                m_Grid->ScrollToRow(row);
        }
        break;
    case update::kSerialImage:
        ShowSerialImage(store);
        break;
    case update::kResultFlags:
        ShowLearningResults(store);
        break;
    default:
        break;
    }
}

void CRunCashDlg::ShowSerialImage(CMachineData& store)
{
    // The image index is clamped to the current wave slot. For example, last index 7 with slot 5
    // reads image 5.
    const auto n = std::min<std::size_t>(store.LastSerialImageIndex(), store.CurrentWaveSlot());
    IMAGE_RECORD record{};
    store.GetSerialImage(n, record);
    // With no pixels, the copy is emptied and the view is given no image.
    if (record.pixels == nullptr) {
        m_SerialPixels.clear();
        m_SerialView->SetImage(nullptr, 0, 0);
    } else {
        // The view draws from this copy's buffer, which stays valid until the next assign or
        // clear.
        m_SerialPixels.assign(record.pixels, record.pixels + record.byteCount);
        m_SerialView->SetImage(m_SerialPixels.data(), static_cast<int>(record.width), static_cast<int>(record.height));
    }
    // repaint draws at once rather than waiting for the event loop.
    m_SerialView->repaint();
}

void CRunCashDlg::ShowLearningResults(const CMachineData& store)
{
    m_Maker->setText(QString::fromStdString(CisMakerText(store.DeviceStatus().words[DEVICE_STATUS::kLearningCisMaker])));
    const CMachineData::ResultFlags& flags = store.Flags();
    for (std::size_t k = 0; k < 3; ++k)
        ShowFlag(*m_Indicators[k], flags.adaptiveLearning[k]);
    ShowFlag(*m_Indicators[3], flags.tapeLearning);
}

void CRunCashDlg::LoadSettings(const CONFIG_PATHS& paths)
{
    m_Grid->SetNoteRows(ReadMaxNotes(paths.configFile));
    // The key starts as the default, and ReadImageFileKey may replace it from the config file.
    Rc4Key key = DefaultImageFileKey;
    ReadImageFileKey(paths.configFile, key);
    m_WaveDlg->ImageViewer()->SetImageFileKey(key);
    const int w = m_PageRect.width();
    const int h = m_PageRect.height();
    // These are the same arguments MovePage passes, so both calls place the panels alike.
    m_WaveDlg->Layout(kWaveLeft, 0, w - GridAreaWidth(), h - 5);
}

void CRunCashDlg::ResetPage()
{
    ClearNoteRows(*m_Grid, m_Rows.highestRow, 0, 5, false);
    // highestRow is reset only after ClearNoteRows has used the old value as its bound.
    m_Rows.highestRow = 0;
}

void CRunCashDlg::MovePage(const QRect& rect)
{
    CBasicDlg::MovePage(rect);
    m_PageRect = rect;
    const int w = rect.width();
    const int h = rect.height();
    const int grid = GridAreaWidth();
    // As tall as the page: the paging row under the panels reaches down to h - 1.
    m_WaveDlg->setGeometry(kWaveLeft, 0, w - grid - kWaveLeft, h);
    // The grid is 2 px narrower than its area and stops kSerialImageHeight above the bottom. The
    // serial image fills that strip at the full area width.
    m_Grid->setGeometry(w - grid, 0, grid - 2, h - kSerialImageHeight);
    m_SerialView->setGeometry(w - grid, h - kSerialImageHeight, grid, kSerialImageHeight);
    m_WaveDlg->Layout(kWaveLeft, 0, w - grid, h - 5);
}

void CRunCashDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The click position is in page coordinates. It reaches the waveform view before the base
    // class handles the event.
    m_WaveDlg->OnPageDblClk(at.x(), at.y());
    CBasicDlg::mouseDoubleClickEvent(event);
}

}  // namespace ostrevan
