#pragma once

// Qt's own texts (dialog buttons, file and print dialogs, the edits' own
// menus) in Chinese, as the rest of the station's window is.

namespace ostrevan {

// Installs Qt's Chinese translation in the running application; false when
// it cannot be found (Qt's texts then stay in English).
bool InstallQtChineseTexts();

}  // namespace ostrevan
