#include "text_fit.h"

#include <algorithm>

#include <QFontMetrics>

namespace ostrevan {

int AlphanumericWidth(const QFontMetrics& metrics, int characters)
{
    int widest = 0;
    for (const char* c = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"; *c != '\0'; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(*c)));
    return characters * widest;
}

}  // namespace ostrevan
