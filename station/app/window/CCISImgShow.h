#pragma once

// The CIS image viewer (CIS图像): the saved full Y and U images of one note,
// one above the other, each with its grey-level histogram over its left
// third; fitted to the window or at full size with scroll bars.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>
#include <QImage>

#include "cipher_keys.h"

class QScrollBar;

namespace ostrevan {

class CCISImgShow : public QDialog {
    Q_OBJECT
public:
    explicit CCISImgShow(QWidget* parent = nullptr);

    // The key the station's .mp8 files are enciphered with (ImageFileKey).
    void SetImageFileKey(const Rc4Key& key) { m_Key = key; }
    // Loads both sides of the note from folder and builds their histograms.
    // On failure tells the operator why and keeps the images it had.
    bool LoadImages(int noteIndex, const std::string& folder);
    // The text of the last failure ("" after a success).
    const std::string& LastError() const { return m_LastError; }

    bool FullSize() const { return m_FullSize; }
    const QImage& Image(int side) const { return side == 0 ? m_Y : m_U; }
    const QImage& Histogram(int side) const { return side == 0 ? m_YHistogram : m_UHistogram; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceScrollBars();
    QRect ImageArea() const;

    Rc4Key m_Key = DefaultImageFileKey;
    bool m_FullSize = false;
    int m_ScrollX = 0;
    int m_ScrollY = 0;
    QImage m_Y;
    QImage m_U;
    QImage m_YHistogram;
    QImage m_UHistogram;
    std::string m_LastError;
    QScrollBar* m_Horizontal;
    QScrollBar* m_Vertical;
};

}  // namespace ostrevan
