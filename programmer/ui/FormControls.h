#pragma once

// Makers of the main window's controls, each named as the rest of the
// program knows it (the language texts and hot keys find them by name), and
// small helpers the windows share.

#include "ControlNames.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <string>

namespace brimvo {

inline QPushButton* Button(QWidget* parent, const char* name)
{
    return Named(new QPushButton(parent), name);
}

inline QCheckBox* CheckBox(QWidget* parent, const char* name)
{
    return Named(new QCheckBox(parent), name);
}

inline QLabel* Label(QWidget* parent, const char* name)
{
    auto* label = Named(new QLabel(parent), name);
    label->setWordWrap(true);
    return label;
}

inline QLineEdit* Edit(QWidget* parent, const char* name)
{
    return Named(new QLineEdit(parent), name);
}

// The text of a masked edit as the settings file keeps it: blanks show as
// the mask's blank character.
inline std::string MaskedText(const QLineEdit* edit)
{
    return edit->displayText().toStdString();
}

// A check box or check mark as the settings file keeps it.
inline int CheckedValue(bool checked)
{
    return checked ? 1 : 0;
}

// The edit takes a click as "select my whole text" (after the click has
// placed the caret).
void SelectAllOnClick(QLineEdit* edit);

// The dialog opens with an empty file name each time it is shown. Qt keeps
// the file chosen last in the name box and in the list (selectFile with an
// empty name leaves both), and Enter would take that file again.
void OpenWithEmptyName(QFileDialog* dialog);

// The name box's completion list goes with the dialog when the dialog
// closes (the dialog is kept for the next use, and so would its list be).
void HideCompletionWithDialog(QFileDialog* dialog);

// Centres a box on the screen it is shown on.
void CentreOnScreen(QWidget* box);

}  // namespace brimvo
