#pragma once

// Room for texts of digits and capital letters (serial numbers, machine
// numbers) whatever their characters.

class QFontMetrics;

namespace ostrevan {

// The width of the widest text of characters digits and capital letters.
int AlphanumericWidth(const QFontMetrics& metrics, int characters);

}  // namespace ostrevan
