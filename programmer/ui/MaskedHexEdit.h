#pragma once

// The option dialogs' masked edits: a fixed number of letters or digits,
// blanks shown as "_". The two-digit byte edits select their whole text when
// clicked, so that a new value can be typed over the old one.

#include <QLineEdit>

namespace brimvo {

class MaskedHexEdit : public QLineEdit {
public:
    // digits 2 makes a byte edit, which selects all on click.
    MaskedHexEdit(QWidget* parent, const char* name, int digits);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool selectAllOnClick_;
};

}  // namespace brimvo
