#pragma once

// Controls carry the names the rest of the program knows them by.

#include <QString>

namespace brimvo {

template <typename Widget>
Widget* Named(Widget* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

template <typename Widget>
Widget* Named(Widget* widget, const char* name)
{
    return Named(widget, QString::fromLatin1(name));
}

}  // namespace brimvo
