#pragma once

// The About box: the program's icon and name, where its version is shown,
// and its terms of use. Made at start, shown modally from Help > About.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace brimvo {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Comments = nullptr;  // the terms of use, as a picture
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace brimvo
