#pragma once

// The P89LPC9xx configuration bytes for the handheld programmer's project
// files: twenty byte edits, kept in the settings file.

#include "P89Lpc9xxFuse.h"

#include <QDialog>

#include <array>
#include <string>

class QLineEdit;

namespace brimvo {

class PrivateProfile;

class TfmP89LPC9xxFuse : public QDialog {
public:
    // Creates the settings file when it is missing and reads its section.
    TfmP89LPC9xxFuse(const std::string& settingsPath, QWidget* parent);

    // A copy of the window's language; nothing here is translated.
    int Language = 0;

    P89Texts Texts() const;
    P89Block BuildBlock() const { return BuildP89Block(Texts()); }
    void WriteSettings(PrivateProfile& profile) const;

private:
    std::array<QLineEdit*, P89EditCount> edits_{};
};

}  // namespace brimvo
