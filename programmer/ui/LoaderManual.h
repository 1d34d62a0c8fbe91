#pragma once

// The handheld's manual: when the program carries it as a resource, it is
// written as "FlashLoaderManual.pdf" into the program's folder and opened.

#include <QString>
#include <QUrl>

#include <functional>

namespace brimvo {

// The manual's resource name.
inline const QString LoaderManualResource = QStringLiteral(":/RCDATA_PocklarHelp");

// Does nothing when resource is missing or the file cannot be written
// whole; otherwise opens the written file through open.
void OpenLoaderManual(const QString& resource, const QString& programFolder,
                      const std::function<bool(const QUrl&)>& open);

}  // namespace brimvo
