#pragma once

// Qt's own texts (message-box buttons, file dialogs, the edits' own menus)
// in the window's language: Qt's Chinese translation for Chinese, Qt's
// built-in English texts for English.

#include <QTranslator>

namespace brimvo {

class QtTexts {
public:
    // languageIndex: 0 Chinese, 1 English.
    void Apply(int languageIndex);

private:
    QTranslator translator_;  // removes itself from the application when it goes
    bool loaded_ = false;
    bool installed_ = false;
};

}  // namespace brimvo
