/*
 * Sizes fonts for fixed-width fields. One function estimates a width from the widest digit or
 * capital letter. The other shrinks a font one pixel at a time until every given text fits.
 */
#include "text_fit.h"

#include <algorithm>

#include <QFontInfo>
#include <QFontMetrics>

namespace ostrevan {

int AlphanumericWidth(const QFontMetrics& metrics, int characters)
{
    int widest = 0;
    for (const char* c = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"; *c != '\0'; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(*c)));
    // For example, a widest glyph of 9 px and 8 characters give 72 px.
    return characters * widest;
}

QFont FontToFit(QFont font, const QStringList& texts, int width, int smallestPixels)
{
    // A point-sized font is turned into its resolved pixel size so that it can shrink one pixel at
    // a time.
    font.setPixelSize(QFontInfo(font).pixelSize());
    const auto fits = [&] {
        const QFontMetrics metrics(font);
        for (const QString& text : texts) {
            if (metrics.horizontalAdvance(text) > width)
                return false;
        }
        return true;
    };
    // Stops at smallestPixels even if a text still overflows; an empty list fits at once.
    while (font.pixelSize() > smallestPixels && !fits())
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

}  // namespace ostrevan
