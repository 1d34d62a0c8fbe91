/*
 * Draws an 8-bit grey image from pixels its owner keeps. The image is either fitted to the view's
 * width or height keeping its shape, or stretched over the whole view.
 */
#include "CImgShow.h"

#include <cstdlib>

#include <QImage>
#include <QPainter>

namespace ostrevan {

namespace {

constexpr int kStretchWidthLimit = 200;

QImage GreyImage(const std::uint8_t* pixels, int width, int height, int rowBytes)
{
    const QImage rows(pixels, width, height, rowBytes, QImage::Format_Grayscale8);
    return rows.mirrored();  // bottom-up rows; also a copy the view owns
}

}  // namespace

CImgShow::CImgShow(QWidget* parent) : QWidget(parent) {}

void CImgShow::SetImage(const std::uint8_t* pixels, int width, int height)
{
    m_Pixels = pixels;
    m_Width = width;
    m_Height = height;
    update();
}

void CImgShow::SetStretch(bool stretch)
{
    m_Stretch = stretch;
    update();
}

void CImgShow::paintEvent(QPaintEvent*)
{
    if (m_Width <= 0 || m_Height <= 0)
        return;
    QPainter painter(this);
    if (m_Pixels == nullptr) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const int cw = width();
    const int ch = height();
    if (!m_Stretch) {
        int drawWidth = cw;
        // Takes the height for the full width, and if that is too tall, the width for the full
        // height. For example, a 100 x 200 image in a 400 x 300 view gives 800, which is too tall,
        // so it is drawn 150 x 300.
        int drawHeight = std::abs(static_cast<int>(static_cast<long long>(cw) * m_Height / m_Width));
        if (drawHeight > ch) {
            drawWidth = std::abs(static_cast<int>(static_cast<long long>(ch) * m_Width / m_Height));
            drawHeight = ch;
        }
        // Rows are padded to four bytes, so a width of 101 reads 104 bytes a row.
        const int rowBytes = (m_Width + 3) / 4 * 4;
        painter.drawImage(QRect(0, 0, drawWidth, drawHeight), GreyImage(m_Pixels, m_Width, m_Height, rowBytes));
        return;
    }
    // When stretched, the width is rounded up to eight and used as both the image width and the
    // row length; widths above 200 draw nothing.
    const int paddedWidth = (m_Width + 7) / 8 * 8;
    if (paddedWidth < 1 || paddedWidth > kStretchWidthLimit)
        return;
    painter.drawImage(rect(), GreyImage(m_Pixels, paddedWidth, m_Height, paddedWidth));
}

}  // namespace ostrevan
