#pragma once

// The looks of the 应用程序外观 menu (205 to 219) as Qt styles and palettes,
// and the look remembered in the station's settings ("ApplicationLook").

class QApplication;

namespace ostrevan {

inline constexpr int kDefaultLook = 210;

// The stored look, kDefaultLook when none.
int StoredApplicationLook();
// False when it could not be stored (the stored look stays).
bool StoreApplicationLook(int look);
// Sets the application's style and palette for the look.
void ApplyApplicationLook(int look);

}  // namespace ostrevan
