#include "QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace brimvo {

void QtTexts::Apply(int languageIndex)
{
    const bool chinese = languageIndex == 0;
    if (chinese == installed_)
        return;
    if (!chinese) {
        QCoreApplication::removeTranslator(&translator_);
        installed_ = false;
        return;
    }
    // Without Debian's translations Qt's texts stay in English.
    if (!loaded_)
        loaded_ = translator_.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    installed_ = loaded_ && QCoreApplication::installTranslator(&translator_);
}

}  // namespace brimvo
