/*
 * Builds a fixed-size modal dialog showing the program's icon, its bold name, a version note and
 * the terms of use. The terms are drawn once into a pixmap by TermsOfUsePicture and shown in a
 * label. OK accepts the dialog, and each showing recentres it through CentreOnScreen.
 */
#include "TAboutBox.h"

#include "FormControls.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace brimvo {

namespace {

// The terms of use in both languages, drawn as one picture.
QPixmap TermsOfUsePicture()
{
    const QString terms = QString::fromUtf8(
        "使用条款\n"
        "本软件免费提供,不附带任何担保。\n"
        "烧录前请确认芯片型号、程序文件和选项字节;\n"
        "因使用本软件造成的任何损失,作者不承担责任。\n"
        "\n"
        "Terms of use\n"
        "This program is free of charge and comes without any warranty.\n"
        "Check the chip type, the program file and the option bytes\n"
        "before you program a chip; the authors are not liable for any\n"
        "loss that comes from its use.");
    QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    // The 2000 by 2000 area only caps the wrap width; the explicit line breaks set the rows, so
    // the bounds are the widest line by the number of lines.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextWordWrap, terms);
    // The extra 16 gives an 8-pixel margin on every side, matching the text origin at (8, 8)
    // below.
    QPixmap picture(bounds.size() + QSize(16, 16));
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Shrunk by one pixel so the right and bottom border lines fall inside the pixmap instead of
    // one past its edge.
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    painter.drawText(QRect(QPoint(8, 8), bounds.size()), Qt::AlignLeft, terms);
    return picture;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About:"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    Panel1 = Named(new QFrame(this), "Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* panel = new QVBoxLayout(Panel1);
    auto* top = new QHBoxLayout;
    ProgramIcon = Named(new QLabel(Panel1), "ProgramIcon");
    // Falls back to a standard computer icon when the application has set no window icon.
    const QIcon icon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                           : QApplication::windowIcon();
    ProgramIcon->setPixmap(icon.pixmap(32, 32));
    ProductName = Named(new QLabel(QStringLiteral("Brimvo"), Panel1), "ProductName");
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    top->addWidget(ProgramIcon);
    top->addWidget(ProductName, 1);
    panel->addLayout(top);
    Version = Named(new QLabel(QStringLiteral("Version,See the Windows Title"), Panel1), "Version");
    panel->addWidget(Version);
    Comments = Named(new QLabel(Panel1), "Comments");
    Comments->setPixmap(TermsOfUsePicture());
    panel->addWidget(Comments);
    column->addWidget(Panel1);
    OKButton = Named(new QPushButton(QStringLiteral("OK"), this), "OKButton");
    OKButton->setDefault(true);
    column->addWidget(OKButton, 0, Qt::AlignHCenter);
    // Holds the dialog at its layout's size hint, so it cannot be resized.
    column->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base handler on every showing, so the box is recentred each time it opens.
    CentreOnScreen(this);
}

}  // namespace brimvo
