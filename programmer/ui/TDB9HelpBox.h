#pragma once

// The DB9 help box: the pins of a PC's 9-pin serial port (the computer's male
// and the cable's female connector) and an RS-232 character frame with its
// levels. Made at start, shown without waiting from Help > DB9; OK hides it.

#include <QDialog>

class QLabel;
class QPushButton;

namespace brimvo {

class TDB9HelpBox : public QDialog {
    Q_OBJECT
public:
    explicit TDB9HelpBox(QWidget* parent = nullptr);

    void OKButtonClick();

    QLabel* ImagePins = nullptr;
    QLabel* ImageFrame = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace brimvo
