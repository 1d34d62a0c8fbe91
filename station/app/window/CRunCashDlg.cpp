#include "CRunCashDlg.h"

#include <algorithm>
#include <cstring>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "CCISImgShow.h"
#include "CNoteGrid.h"
#include "CWaveDlg.h"
#include "frame_core.h"
#include "private_profile.h"

namespace ostrevan {

namespace {

constexpr int kIndicatorSize = 30;
constexpr int kGridWidth = 320;
constexpr int kSerialImageHeight = 40;

// A result flag of the store as an indicator state.
int IndicatorOf(std::int32_t flag, int current)
{
    switch (flag) {
    case 0:
        return 2;
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 3;
    case -1:
        return 4;
    default:
        return current;
    }
}

const char* MakerText(std::int32_t maker)
{
    switch (maker) {
    case 0:
        return "华菱";
    case 1:
        return "新加坡";
    case 2:
        return "东芝";
    case -1:
        return "未知";
    default:
        return "其它";
    }
}

// Green tick, red cross, blue question mark, orange exclamation mark, or
// nothing (white).
void PaintIndicator(QPainter& painter, const QRect& rect, int state)
{
    static const QColor discs[] = {QColor(0, 160, 0), QColor(220, 0, 0), QColor(0, 80, 220), QColor(255, 140, 0)};
    static const char* marks[] = {"✓", "✗", "?", "!"};
    painter.fillRect(rect, Qt::white);
    if (state < 0 || state > 3)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(discs[state]);
    painter.drawEllipse(rect.adjusted(1, 1, -1, -1));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignCenter, QString::fromUtf8(marks[state]));
    painter.setRenderHint(QPainter::Antialiasing, false);
}

}  // namespace

CRunCashDlg::CRunCashDlg(QWidget* parent)
    : CBasicDlg(parent),
      m_WaveDlg(new CWaveDlg(this)),
      m_Grid(new CNoteGrid({"序号", "面额", "版本", "错误类型", "方向", "冠字号"}, {40, 40, 40, 65, 40, 73}, this)),
      m_Adaptive(nullptr),
      m_Tape(nullptr),
      m_Maker(nullptr)
{
    setObjectName("CRunCashDlg");
    m_Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    for (int k = 0; k < 3; ++k) {
        auto* label = new QLabel(labels[k], this);
        label->setGeometry(20, 95 + 37 * k, 115, 20);
    }
    m_Tape = new QPushButton("胶带纸学习", this);
    m_Tape->setGeometry(20, 203, 110, 26);
    connect(m_Adaptive, &QPushButton::clicked, this, [this] { StartLearning(false); });
    connect(m_Tape, &QPushButton::clicked, this, [this] { StartLearning(true); });
    connect(m_Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const int note = NoteOfClickedRow(row, m_Rows.highest);
        if (note >= 0 && m_Frame != nullptr)
            m_Frame->ShowNote(note);
    });
}

void CRunCashDlg::AttachFrame(FrameCore* frame)
{
    m_Frame = frame;
    m_WaveDlg->SetShowNote([this](int note) {
        if (m_Frame != nullptr)
            m_Frame->ShowNote(note);
    });
}

QRect CRunCashDlg::IndicatorRect(int k) const
{
    return QRect(140, 90 + 37 * k, kIndicatorSize, kIndicatorSize);
}

QRect CRunCashDlg::SerialImageRect() const
{
    const int w = m_PageRect.width();
    const int h = m_PageRect.height();
    return QRect(w - kGridWidth, h - kSerialImageHeight, kGridWidth, kSerialImageHeight);
}

void CRunCashDlg::StartLearning(bool tape)
{
    if (tape) {
        m_Indicators[3] = 4;
    } else {
        m_Indicators[0] = m_Indicators[1] = m_Indicators[2] = 4;
    }
    update();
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
    case 0:
        m_WaveDlg->UpdateView(store, 0);
        FillResultRows(*m_Grid, m_Rows, store.Notes(), store.LastNoteIndex());
        ShowSerialImage(store);
        break;
    case 4:
    case 6:
    case 9:
        m_WaveDlg->UpdateView(store, type);
        break;
    case 5:
        if (FillResultRows(*m_Grid, m_Rows, store.Notes(), store.LastNoteIndex())) {
            const int row = NoteRowOf(m_Rows.highest, m_Rows.first, m_Grid->rowCount());
            if (row >= 0)
                m_Grid->ScrollToRow(row);
        }
        break;
    case 7:
        ShowSerialImage(store);
        break;
    case 11:
        ShowLearningResults(store);
        break;
    default:
        break;
    }
}

void CRunCashDlg::ShowSerialImage(CMachineData& store)
{
    const auto n = std::min<std::size_t>(store.LastSerialImageIndex(), store.CurrentWaveSlot());
    IMAGE_RECORD record{};
    store.GetSerialImage(n, record);
    if (record.pixels == nullptr || record.width == 0 || record.height == 0) {
        m_SerialImage = QImage();
    } else {
        QImage image(static_cast<int>(record.width), static_cast<int>(record.height), QImage::Format_Grayscale8);
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), record.pixels + std::size_t(y) * record.width, record.width);
        m_SerialImage = image;
    }
    repaint(SerialImageRect());
}

void CRunCashDlg::ShowLearningResults(const CMachineData& store)
{
    m_Maker->setText(MakerText(store.DeviceStatus().words[DEVICE_STATUS::kLearningCisMaker]));
    const CMachineData::ResultFlags& flags = store.Flags();
    for (std::size_t k = 0; k < 3; ++k)
        m_Indicators[k] = IndicatorOf(flags.adaptiveLearning[k], m_Indicators[k]);
    m_Indicators[3] = IndicatorOf(flags.tapeLearning, m_Indicators[3]);
    update();
}

void CRunCashDlg::LoadSettings(const CONFIG_PATHS& paths)
{
    m_Grid->SetNoteRows(ReadProfileInt(paths.configFile, "MaxRMBOption", "MaxRMB", 200));
    Rc4Key key = DefaultImageFileKey;
    ReadImageFileKey(paths.configFile, key);
    m_WaveDlg->ImageViewer()->SetImageFileKey(key);
    const int w = m_PageRect.width();
    const int h = m_PageRect.height();
    m_WaveDlg->Layout(195, 0, w - kGridWidth, h - 5);
}

void CRunCashDlg::ResetPage()
{
    ClearNoteRows(*m_Grid, m_Rows.highest, 0, 5, false);
    m_Rows.highest = 0;
}

void CRunCashDlg::MovePage(const QRect& rect)
{
    CBasicDlg::MovePage(rect);
    m_PageRect = rect;
    const int w = rect.width();
    const int h = rect.height();
    m_WaveDlg->setGeometry(195, 0, w - 515, h - 5);
    m_Grid->setGeometry(w - kGridWidth, 0, 318, h - 40);
    m_WaveDlg->Layout(195, 0, w - kGridWidth, h - 5);
}

void CRunCashDlg::paintEvent(QPaintEvent* event)
{
    CBasicDlg::paintEvent(event);
    QPainter painter(this);
    for (int k = 0; k < 4; ++k)
        PaintIndicator(painter, IndicatorRect(k), m_Indicators[static_cast<std::size_t>(k)]);
    const QRect serial = SerialImageRect();
    painter.fillRect(serial, Qt::white);
    if (!m_SerialImage.isNull())
        painter.drawImage(serial, m_SerialImage);
}

void CRunCashDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    m_WaveDlg->OnPageDblClk(at.x(), at.y());
    CBasicDlg::mouseDoubleClickEvent(event);
}

}  // namespace ostrevan
