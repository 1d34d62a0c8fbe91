#include "application_look.h"

#include <QApplication>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame_commands.h"
#include "program_settings.h"

namespace ostrevan {

namespace {

constexpr const char* kLookKey = "ApplicationLook";

// The window colour each look tints its palettes with (0 keeps the style's
// own); a dark look's frame is dark and its pages light grey.
struct Look {
    int number;
    const char* style;
    unsigned window;  // 0xRRGGBB
    bool dark;
};

constexpr Look kLooks[] = {
    {ID_LOOK_WINDOWS_2000, "Windows", 0xD4D0C8, false},
    {ID_LOOK_OFFICE_XP, "Fusion", 0xF7F6F3, false},
    {ID_LOOK_WINDOWS_XP, "Windows", 0xECE9D8, false},
    {ID_LOOK_OFFICE_2003, "Fusion", 0xC3DAF9, false},
    {ID_LOOK_VS_2005, "Fusion", 0xEEEDE5, false},
    {ID_LOOK_VS_2008, "Fusion", 0, false},
    {ID_LOOK_OFFICE_2007_BLUE, "Fusion", 0xBFDBFF, false},
    {ID_LOOK_OFFICE_2007_BLACK, "Fusion", 0x535353, true},
    {ID_LOOK_OFFICE_2007_SILVER, "Fusion", 0xD0D4DD, false},
    {ID_LOOK_OFFICE_2007_AQUA, "Fusion", 0xC4DDE5, false},
    {ID_LOOK_WINDOWS_7, "Fusion", 0xF0F0F0, false},
};

constexpr unsigned kDarkLookPages = 0xDADADA;

// Disabled texts stay this far from every background they are drawn on:
// legible, and well below the contrast of enabled texts.
constexpr double kDisabledContrast = 4.6;
// Texts in colours of their own are kept this far from their background, so
// that the anti-aliased strokes of a small text still read well (4.5).
constexpr double kColouredContrast = 5.2;
// Selected texts are white on this blue (contrast 5.3).
constexpr unsigned kHighlight = 0x2C6DB5;

const Look& FindLook(int number)
{
    for (const Look& look : kLooks) {
        if (look.number == number)
            return look;
    }
    return kLooks[6];  // any other number: Office 2007 (blue)
}

double Linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour)
{
    return 0.2126 * Linear(colour.redF()) + 0.7152 * Linear(colour.greenF()) + 0.0722 * Linear(colour.blueF());
}

// The colour nearest to from on the way to to that keeps at least the
// contrast wanted against each background (to when none does).
QColor NearestReaching(const QColor& from, const QColor& to, const std::vector<QColor>& backgrounds, double wanted)
{
    for (int step = 0; step <= 100; ++step) {
        const double t = step / 100.0;
        const QColor mixed = QColor::fromRgbF(static_cast<float>(from.redF() + t * (to.redF() - from.redF())),
                                              static_cast<float>(from.greenF() + t * (to.greenF() - from.greenF())),
                                              static_cast<float>(from.blueF() + t * (to.blueF() - from.blueF())));
        if (std::all_of(backgrounds.begin(), backgrounds.end(),
                        [&](const QColor& back) { return ContrastRatio(mixed, back) >= wanted; }))
            return mixed;
    }
    return to;
}

// The colour nearest to the background on the way to text that keeps at
// least the contrast wanted against each background.
QColor Dimmed(const QColor& text, const std::vector<QColor>& backgrounds, double wanted)
{
    return NearestReaching(backgrounds.front(), text, backgrounds, wanted);
}

// Window and button colours with the shades derived from them, black or
// white texts to suit, and fields white with black text. Disabled texts are
// dimmed against the window's shades that buttons are drawn in and against
// the white of the pages and fields.
QPalette TintedPalette(const QColor& window)
{
    QPalette palette(window, window);
    const bool dark = window.lightness() < 128;
    const QColor text = dark ? Qt::white : Qt::black;
    const QColor field = Qt::white;
    std::vector<QColor> behindText = {window, window.lighter(112), window.darker(112)};
    // A light look's window texts are also drawn on the white pages.
    if (!dark)
        behindText.push_back(field);
    const QColor dimmed = Dimmed(text, behindText, kDisabledContrast);
    const QColor dimmedField = Dimmed(Qt::black, {field, window.lighter(112)}, kDisabledContrast);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Base, field);
        palette.setColor(group, QPalette::AlternateBase, field.darker(104));
        palette.setColor(group, QPalette::Text, Qt::black);
        palette.setColor(group, QPalette::PlaceholderText, Dimmed(Qt::black, {field}, 4.5));
        palette.setColor(group, QPalette::Highlight, QColor(kHighlight));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::ToolTipBase, QColor(0xFFFFDC));
        palette.setColor(group, QPalette::ToolTipText, Qt::black);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Base, field);
    palette.setColor(QPalette::Disabled, QPalette::Text, dimmedField);
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, dimmedField);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, window.darker(130));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, text);
    return palette;
}

}  // namespace

int StoredApplicationLook()
{
    return QSettings().value(kLookKey, kDefaultLook).toInt();
}

bool StoreApplicationLook(int look)
{
    return StoreProgramSettings({{kLookKey, look}});
}

LookPalettes ApplyApplicationLook(int number)
{
    const Look& look = FindLook(number);
    QStyle* style = QStyleFactory::create(look.style);
    const QColor window = look.window != 0 ? QColor(static_cast<QRgb>(look.window))
                                           : (style != nullptr ? style : QApplication::style())->standardPalette().window().color();
    LookPalettes palettes;
    palettes.frame = TintedPalette(window);
    palettes.pages = look.dark ? TintedPalette(QColor(static_cast<QRgb>(kDarkLookPages))) : palettes.frame;
    // The palette first: the style then polishes every widget, and sets up
    // the widgets with style sheets of their own, in the look's palette.
    QApplication::setPalette(palettes.pages);
    if (style != nullptr)
        QApplication::setStyle(style);
    return palettes;
}

QColor ReadableOn(const QColor& colour, const QColor& background, const QColor& text)
{
    return NearestReaching(colour, text, {background}, kColouredContrast);
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double first = Luminance(a);
    const double second = Luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

}  // namespace ostrevan
