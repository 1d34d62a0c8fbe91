#pragma once

// Room for texts: for digits and capital letters (serial numbers, machine
// numbers) whatever their characters, and fonts that fit a text in a
// fixed place.

#include <QFont>
#include <QStringList>

class QFontMetrics;

namespace ostrevan {

// The width of the widest text of characters digits and capital letters.
int AlphanumericWidth(const QFontMetrics& metrics, int characters);

// font, made smaller (in whole pixels, down to smallestPixels) until each
// of texts is at most width pixels wide.
QFont FontToFit(QFont font, const QStringList& texts, int width, int smallestPixels);

}  // namespace ostrevan
