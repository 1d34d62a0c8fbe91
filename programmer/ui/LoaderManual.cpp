/*
 * Copies the manual from its resource into FlashLoaderManual.pdf in folder through QSaveFile, so
 * the file is replaced only on commit, then passes its local URL to open and ignores open's bool
 * result.
 */
#include "LoaderManual.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace brimvo {

void OpenLoaderManual(const QString& resource, const QString& folder,
                      const std::function<bool(const QUrl&)>& open)
{
    QFile manual(resource);
    if (!manual.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = manual.readAll();
    const QString path = QDir(folder).filePath(QStringLiteral("FlashLoaderManual.pdf"));
    // A manual only partly written is not opened.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return;
    open(QUrl::fromLocalFile(path));
}

}  // namespace brimvo
