/*
 * Draws two help pictures once, at construction, and shows each in a label. The first is a 9-pin
 * connector as seen on the computer and on the cable, with a table built from Pins. The second is
 * a timing sketch of one RS-232 character. The dialog is not modal, and OK only hides it through
 * OKButtonClick, so the same instance and its pictures are reused; every showing recentres it.
 */
#include "TDB9HelpBox.h"

#include "FormControls.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace brimvo {

namespace {

struct Pin {
    const char* Name;
    const char* Rs232;  // EIA RS-232 circuit
    const char* V24;    // ITU V.24 circuit
    const char* Meaning;
};

// Entry i describes pin i + 1; PinPicture numbers the table rows that way.
constexpr std::array<Pin, 9> Pins = {{
    {"CD", "CF", "109", "Carrier Detect"},
    {"RXD", "BB", "104", "Received Data"},
    {"TXD", "BA", "103", "Transmitted Data"},
    {"DTR", "CD", "108/2", "Data Terminal Ready"},
    {"GND", "AB", "102", "Signal Ground"},
    {"DSR", "CC", "107", "Data Set Ready"},
    {"RTS", "CA", "105", "Request To Send"},
    {"CTS", "CB", "106", "Clear To Send"},
    {"RI", "CE", "125", "Ring Indicator"},
}};

// One connector seen from its front: pins 1-5 above, 6-9 below; the
// cable's female connector is the mirror image of the computer's male one.
void DrawConnector(QPainter& p, QPoint origin, bool female, const QString& title)
{
    // The shell is a trapezoid 170 wide at the top and 134 at the bottom (18 cut from each side),
    // narrowing toward the four-pin row.
    const int w = 170;
    QPainterPath shell;
    shell.moveTo(origin.x(), origin.y() + 20);
    shell.lineTo(origin.x() + w, origin.y() + 20);
    shell.lineTo(origin.x() + w - 18, origin.y() + 80);
    shell.lineTo(origin.x() + 18, origin.y() + 80);
    shell.closeSubpath();
    p.drawPath(shell);
    p.drawText(QRect(origin.x(), origin.y(), w, 18), Qt::AlignCenter, title);
    for (int pin = 1; pin <= 9; ++pin) {
        const bool upper = pin <= 5;
        int column = upper ? pin - 1 : pin - 6;
        if (female)
            column = (upper ? 4 : 3) - column;
        // Pins sit 30 apart, and the lower row starts 15 further in so its pins fall between the
        // upper ones. When mirrored, pin 1 takes column 4 (origin + 145) and pin 6 takes column 3
        // (origin + 130).
        const int x = origin.x() + (upper ? 25 : 40) + column * 30;
        const int y = origin.y() + (upper ? 38 : 62);
        // Male pins are filled and female sockets hollow. The brush is cleared after each pin so
        // the next connector's shell path is drawn unfilled.
        p.setBrush(female ? Qt::white : Qt::black);
        p.drawEllipse(QPoint(x, y), 5, 5);
        p.setBrush(Qt::NoBrush);
        p.drawText(QRect(x - 10, upper ? y - 19 : y + 6, 20, 13), Qt::AlignCenter, QString::number(pin));
    }
}

QPixmap PinPicture()
{
    QPixmap picture(440, 290);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(QApplication::font());
    DrawConnector(p, {20, 5}, false, QStringLiteral("PC (male)"));
    DrawConnector(p, {225, 5}, true, QStringLiteral("Cable (female)"));
    const int columns[] = {20, 60, 130, 180, 235};
    auto row = [&](int y, std::array<QString, 5> cells) {
        for (std::size_t c = 0; c < cells.size(); ++c)
            p.drawText(columns[c], y, cells[c]);
    };
    // The header baseline is at 115, and nine rows 18 apart end at 277, inside the 290-pixel
    // height.
    int y = 115;
    // The fifth column, the signal's meaning, has no heading.
    row(y, {QStringLiteral("Pin"), QStringLiteral("Signal"), QStringLiteral("RS-232"), QStringLiteral("V.24"), QString()});
    for (std::size_t i = 0; i < Pins.size(); ++i) {
        y += 18;
        row(y, {QString::number(i + 1), QString::fromLatin1(Pins[i].Name), QString::fromLatin1(Pins[i].Rs232),
                QString::fromLatin1(Pins[i].V24), QString::fromLatin1(Pins[i].Meaning)});
    }
    return picture;
}

// An RS-232 character: idle at mark (negative), a start bit at space
// (positive), eight data bits, parity and the stop bit back at mark.
QPixmap FramePicture()
{
    QPixmap picture(440, 200);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(QApplication::font());
    const int left = 60, bit = 28, top = 30;
    // The scale is 5 pixels per volt with +12 V at the top: +12 maps to 30, 0 to 90 and -12 to
    // 150.
    auto level = [&](double volts) { return static_cast<int>(top + (12.0 - volts) * 5.0); };
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    for (const double volts : {12.0, 3.0, 0.0, -3.0, -12.0}) {
        p.drawLine(left, level(volts), left + 12 * bit, level(volts));
        // Produces +12V, +3V, 0V, -3V and -12V; only positive values get a sign added, because
        // negative numbers print their own.
        p.drawText(5, level(volts) + 4, QStringLiteral("%1%2V").arg(volts > 0 ? "+" : "").arg(volts));
    }
    // Bit values, 1 = mark: idle, start, data 1 0 1 1 0 0 1 0, parity, stop, idle.
    const int bits[] = {1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1};
    p.setPen(QPen(Qt::blue, 2));
    QPainterPath wave;
    wave.moveTo(left, level(bits[0] ? -12 : 12));
    for (int i = 0; i < 13; ++i) {
        const int y = level(bits[i] ? -12 : 12);
        // Each cell first steps vertically at its left edge, then runs across, so level changes
        // show as square edges; 13 cells of 28 pixels end at x = 424.
        wave.lineTo(left + i * bit, y);
        wave.lineTo(left + (i + 1) * bit, y);
    }
    p.drawPath(wave);
    p.setPen(Qt::black);
    const char* names[] = {"idle", "start", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "par", "stop", "idle"};
    for (int i = 0; i < 13; ++i)
        p.drawText(QRect(left + i * bit, level(-12) + 8, bit, 14), Qt::AlignCenter, QString::fromLatin1(names[i]));
    p.drawText(left, 15, QStringLiteral("space (0): +3 V .. +12 V    mark (1): -3 V .. -12 V"));
    // The baseline is 40 below the -12 V line, at 190, inside the 200-pixel height.
    p.drawText(left, level(-12) + 40, QStringLiteral("start bit, data bits (LSB first), parity, stop bits"));
    return picture;
}

}  // namespace

TDB9HelpBox::TDB9HelpBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DB9HelpBox"));
    setWindowTitle(QStringLiteral("DB9 Serial Port:"));
    auto* column = new QVBoxLayout(this);
    ImagePins = Named(new QLabel(this), "ImagePins");
    ImagePins->setPixmap(PinPicture());
    ImageFrame = Named(new QLabel(this), "ImageFrame");
    ImageFrame->setPixmap(FramePicture());
    OKButton = Named(new QPushButton(QStringLiteral("Ok"), this), "OKButton");
    OKButton->setDefault(true);
    column->addWidget(ImagePins);
    column->addWidget(ImageFrame);
    column->addWidget(OKButton, 0, Qt::AlignHCenter);
    column->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKButton, &QPushButton::clicked, this, &TDB9HelpBox::OKButtonClick);
}

void TDB9HelpBox::OKButtonClick()
{
    hide();
}

void TDB9HelpBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
}

}  // namespace brimvo
