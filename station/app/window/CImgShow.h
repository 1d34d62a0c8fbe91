#pragma once

// An 8-bit grey image view. The owner keeps the pixels (bottom-up rows as
// in a bitmap file, each row padded to four bytes) and hands them over with
// their size; the view only draws them.

#include <cstdint>

#include <QWidget>

namespace ostrevan {

class CImgShow : public QWidget {
    Q_OBJECT
public:
    explicit CImgShow(QWidget* parent = nullptr);

    // pixels may be null (the view then shows black); a width or height of
    // 0 shows nothing.
    void SetImage(const std::uint8_t* pixels, int width, int height);
    // false: fit the image in the top left corner keeping its shape; true:
    // stretch it over the whole view (widths up to 200 only).
    void SetStretch(bool stretch);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const std::uint8_t* m_Pixels = nullptr;
    int m_Width = 0;
    int m_Height = 0;
    bool m_Stretch = false;
};

}  // namespace ostrevan
