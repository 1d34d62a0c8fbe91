#pragma once

// The frame's tall status bar: the serial port's state on the right, and
// "网络状态" with the command and data link lamps and the machine's serial
// number on the left.

#include <QStatusBar>

#include "frame_host.h"

namespace ostrevan {

class CWideStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kHeight = 50;

    explicit CWideStatusBar(QWidget* parent = nullptr);

    void SetFields(const StatusBarFields& fields);
    const StatusBarFields& Fields() const { return m_Fields; }

    QSize sizeHint() const override;

    // Where the serial number is drawn, between the lamps and the serial
    // text, and its font: the large font, smaller where the bar is too
    // narrow for the whole number.
    QRect SerialNumberPlace() const;
    QFont SerialNumberFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusBarFields m_Fields;
};

// A colour as the frame keeps it (0x00BBGGRR).
QColor FromColourValue(unsigned colour);

}  // namespace ostrevan
