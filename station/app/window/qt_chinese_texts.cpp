#include "qt_chinese_texts.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ostrevan {

bool InstallQtChineseTexts()
{
    // Lives as long as the application, which removes it when it goes.
    auto* translator = new QTranslator(QApplication::instance());
    if (!translator->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QApplication::installTranslator(translator);
}

}  // namespace ostrevan
