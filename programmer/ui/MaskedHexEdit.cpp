/*
 * Sets a mask that requires exactly digits alphanumeric characters and sizes the edit to the width
 * of digits+2 'W' glyphs. For two-digit edits it defers selectAll to the event loop after each
 * press.
 */
#include "MaskedHexEdit.h"

#include <QTimer>

namespace brimvo {

MaskedHexEdit::MaskedHexEdit(QWidget* parent, const char* name, int digits)
    : QLineEdit(parent), selectAllOnClick_(digits == 2)
{
    setObjectName(QString::fromLatin1(name));
    setInputMask(QString(digits, QLatin1Char('N')) + QStringLiteral(";_"));
    const int width = fontMetrics().horizontalAdvance(QString(digits + 2, QLatin1Char('W')));
    setMinimumWidth(width);
    setMaximumWidth(width + 8);
}

void MaskedHexEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // After the press has placed the cursor.
    if (selectAllOnClick_)
        QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

}  // namespace brimvo
