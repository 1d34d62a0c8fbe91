/*
 * Shows the Y and U images of one note with their grey-level histograms, either fitted to the
 * window or at full size with scroll bars. LoadImages reads both sides and builds their QImages
 * once; paintEvent only places them, using FitCisImages or FullSizeCisImages. A left double click
 * flips m_FullSize. After every size or mode change, PlaceScrollBars sets the bars' visibility and
 * ranges and brings the remembered scroll offsets into those ranges.
 */
#include "CCISImgShow.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "cis_image_file.h"

namespace ostrevan {

namespace {

QImage GreyImage(const std::vector<std::uint8_t>& pixels)
{
    // The buffer is wrapped without copying and then copied, so the QImage owns its pixels. The
    // row stride equals the width, one byte per pixel, so pixels must hold width times height
    // bytes.
    return QImage(pixels.data(), kCisImageWidth, kCisImageHeight, kCisImageWidth, QImage::Format_Grayscale8).copy();
}

// Black, with white axes on the left and bottom and the yellow curve.
QImage HistogramImage(const std::vector<std::uint8_t>& pixels)
{
    // One column per grey level; the axes sit at x 0 and y 255.
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(0, 0, 0, 255);
    painter.drawLine(0, 255, 255, 255);
    const auto curve = HistogramCurve(GreyHistogram(pixels));
    painter.setPen(QPen(QColor(255, 255, 0), 1));
    // Joins successive curve points; a curve with fewer than two points leaves only the axes.
    for (std::size_t i = 1; i < curve.size(); ++i)
        painter.drawLine(curve[i - 1].x, curve[i - 1].y, curve[i].x, curve[i].y);
    return image;
}

QRect ToRect(const PlotRect& rect)
{
    // PlotRect's right and bottom are treated as exclusive, while QRect's corner constructor is
    // inclusive: left 0, right 100 gives width 100.
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

}  // namespace

CCISImgShow::CCISImgShow(QWidget* parent)
    : QDialog(parent), m_Horizontal(new QScrollBar(Qt::Horizontal, this)), m_Vertical(new QScrollBar(Qt::Vertical, this))
{
    setWindowTitle("CIS图像");
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(1150, 510);  // 767 x 314 dialog units
    for (QScrollBar* bar : {m_Horizontal, m_Vertical}) {
        bar->setSingleStep(10);
        bar->setPageStep(100);
        // The bars share one handler that reads both values, so moving either bar repaints with a
        // matching pair.
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            m_ScrollX = m_Horizontal->value();
            m_ScrollY = m_Vertical->value();
            update();
        });
    }
    PlaceScrollBars();
}

bool CCISImgShow::LoadImages(int noteIndex, const std::string& folder)
{
    // Reads with m_Key, so SetImageFileKey has to come before loading.
    const CisImagePair pair = ReadCisImagePair(folder, noteIndex, m_Key);
    if (!pair.error.empty()) {
        m_LastError = pair.error;
        // Opened non-modally and deleting itself on close, so LoadImages returns false at once.
        auto* box = new QMessageBox(QMessageBox::Critical, "Ostrevan2",
                                    QString::fromStdString("无法打开CIS完整图像！\n" + pair.error), QMessageBox::Ok,
                                    parentWidget());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    m_LastError.clear();
    m_Y = GreyImage(pair.y);
    m_U = GreyImage(pair.u);
    m_YHistogram = HistogramImage(pair.y);
    m_UHistogram = HistogramImage(pair.u);
    // A new note starts at the top left; PlaceScrollBars then checks the offsets against the new
    // ranges.
    m_ScrollX = 0;
    m_ScrollY = 0;
    PlaceScrollBars();
    update();
    return true;
}

QRect CCISImgShow::ImageArea() const
{
    if (!m_FullSize)
        return rect();
    // At full size the bars take their size-hint thickness from the right and bottom edges.
    return QRect(0, 0, width() - m_Vertical->sizeHint().width(), height() - m_Horizontal->sizeHint().height());
}

void CCISImgShow::PlaceScrollBars()
{
    m_Horizontal->setVisible(m_FullSize);
    m_Vertical->setVisible(m_FullSize);
    if (!m_FullSize)
        return;
    const QRect area = ImageArea();
    m_Horizontal->setGeometry(0, area.height(), area.width(), height() - area.height());
    m_Vertical->setGeometry(area.width(), 0, width() - area.width(), area.height());
    // Blocks valueChanged while ranges and values are set, so the handler does not overwrite the
    // offsets or repaint midway.
    const QSignalBlocker h(m_Horizontal);
    const QSignalBlocker v(m_Vertical);
    m_Horizontal->setRange(0, HorizontalScrollMaximum(area.width()));
    m_Vertical->setRange(0, VerticalScrollMaximum(area.height()));
    // The offsets are recomputed against the new maxima before the bars take them.
    m_ScrollX = ScrollPosition(ScrollStep::Track, m_ScrollX, m_ScrollX, m_Horizontal->maximum());
    m_ScrollY = ScrollPosition(ScrollStep::Track, m_ScrollY, m_ScrollY, m_Vertical->maximum());
    m_Horizontal->setValue(m_ScrollX);
    m_Vertical->setValue(m_ScrollY);
}

void CCISImgShow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = ImageArea();
    painter.fillRect(area, Qt::black);
    // Before the first successful load m_Y is null and only the black area is drawn.
    if (!m_Y.isNull()) {
        const CisViewPlacement placement =
            m_FullSize ? FullSizeCisImages(m_ScrollX, m_ScrollY) : FitCisImages(area.width(), area.height());
        // Keeps full-size images from drawing over the scroll bars.
        painter.setClipRect(area);
        painter.drawImage(ToRect(placement.y), m_Y);
        painter.drawImage(ToRect(placement.yHistogram), m_YHistogram);
        painter.drawImage(ToRect(placement.u), m_U);
        painter.drawImage(ToRect(placement.uHistogram), m_UHistogram);
    }
    painter.setPen(QColor(255, 0, 0));
    painter.drawText(area.width() - 300, 5 + fontMetrics().ascent(), "左键双击切换尺寸；右键单击关闭窗口");
}

void CCISImgShow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The bars are placed before repainting so that ImageArea already matches the new mode.
    m_FullSize = !m_FullSize;
    PlaceScrollBars();
    update();
}

void CCISImgShow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        hide();
}

void CCISImgShow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    PlaceScrollBars();
    update();
}

}  // namespace ostrevan
