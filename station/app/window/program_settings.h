#pragma once

// The program's own settings (its look, its window and its toolbar) in
// QSettings, written at once so that a failed write can be told.

#include <QString>
#include <QVariantMap>

namespace ostrevan {

// Sets the keys and writes the settings file. False when it could not be
// written; the keys then keep their old values, so that no later write
// stores what the operator was told was not stored.
bool StoreProgramSettings(const QVariantMap& values);

// Where the program's settings are kept.
QString ProgramSettingsFile();

}  // namespace ostrevan
