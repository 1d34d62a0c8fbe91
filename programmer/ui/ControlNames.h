#pragma once

// Controls carry the names the rest of the program knows them by.

#include <QString>

namespace brimvo {

template <typename Widget>
Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace brimvo
