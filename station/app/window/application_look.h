#pragma once

// The looks of the 应用程序外观 menu (205 to 219) as Qt styles and palettes,
// and the look remembered in the station's settings ("ApplicationLook").

#include <QColor>
#include <QPalette>

namespace ostrevan {

inline constexpr int kDefaultLook = 210;

// The stored look, kDefaultLook when none.
int StoredApplicationLook();
// False when it could not be stored (the stored look stays).
bool StoreApplicationLook(int look);

// A look's two palettes. The pages take the application's palette, as do the
// dialogs and menus; the frame around them (menu bar, toolbar, tabs, output
// pane) takes its own, which differs only in a dark look: a dark frame
// around light pages.
struct LookPalettes {
    QPalette pages;
    QPalette frame;
};

// Sets the application's style and its palette (the pages') for the look;
// the look's palettes.
LookPalettes ApplyApplicationLook(int look);

// colour, or the colour nearest to it on the way to text (the look's text
// colour on background) that reads well on background.
QColor ReadableOn(const QColor& colour, const QColor& background, const QColor& text);

// The ratio of the relative luminances of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace ostrevan
