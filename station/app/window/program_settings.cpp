#include "program_settings.h"

#include <QSettings>

namespace ostrevan {

bool StoreProgramSettings(const QVariantMap& values)
{
    // A QSettings object keeps the first error it meets, and a file that
    // reads with a format error would hide whether the write went through.
    // One object reads the whole file; another, which has then nothing left
    // to read, writes it, and its status is the write's alone.
    QSettings reader;
    reader.allKeys();
    QSettings settings;
    QVariantMap old;
    for (auto it = values.begin(); it != values.end(); ++it) {
        old.insert(it.key(), settings.value(it.key()));
        settings.setValue(it.key(), it.value());
    }
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    for (auto it = old.begin(); it != old.end(); ++it) {
        if (it.value().isValid())
            settings.setValue(it.key(), it.value());
        else
            settings.remove(it.key());
    }
    return false;
}

QString ProgramSettingsFile()
{
    return QSettings().fileName();
}

}  // namespace ostrevan
