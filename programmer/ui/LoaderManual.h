#pragma once

// The handheld's manual: when the program carries it as a resource, it is
// written as "FlashLoaderManual.pdf" into the settings file's folder (the
// program's folder, or the user's folder for an installed program) and
// opened.

#include <QString>
#include <QUrl>

#include <functional>

namespace brimvo {

// The manual's resource name.
inline const QString LoaderManualResource = QStringLiteral(":/RCDATA_PocklarHelp");

// Does nothing when resource is missing or the file cannot be written
// whole; otherwise opens the written file through open.
void OpenLoaderManual(const QString& resource, const QString& folder,
                      const std::function<bool(const QUrl&)>& open);

}  // namespace brimvo
