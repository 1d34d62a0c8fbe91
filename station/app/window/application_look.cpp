#include "application_look.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include "frame_commands.h"
#include "program_settings.h"

namespace ostrevan {

namespace {

constexpr const char* kLookKey = "ApplicationLook";

// The window colour each look tints the palette with; 0 keeps the style's own.
struct Look {
    int number;
    const char* style;
    unsigned window;  // 0xRRGGBB
    bool dark;
};

constexpr Look kLooks[] = {
    {ID_LOOK_WINDOWS_2000, "Windows", 0xD4D0C8, false},
    {ID_LOOK_OFFICE_XP, "Fusion", 0xF7F6F3, false},
    {ID_LOOK_WINDOWS_XP, "Windows", 0xECE9D8, false},
    {ID_LOOK_OFFICE_2003, "Fusion", 0xC3DAF9, false},
    {ID_LOOK_VS_2005, "Fusion", 0xEEEDE5, false},
    {ID_LOOK_VS_2008, "Fusion", 0, false},
    {ID_LOOK_OFFICE_2007_BLUE, "Fusion", 0xBFDBFF, false},
    {ID_LOOK_OFFICE_2007_BLACK, "Fusion", 0x535353, true},
    {ID_LOOK_OFFICE_2007_SILVER, "Fusion", 0xD0D4DD, false},
    {ID_LOOK_OFFICE_2007_AQUA, "Fusion", 0xC4DDE5, false},
    {ID_LOOK_WINDOWS_7, "Fusion", 0xF0F0F0, false},
};

const Look& FindLook(int number)
{
    for (const Look& look : kLooks) {
        if (look.number == number)
            return look;
    }
    return kLooks[6];  // any other number: Office 2007 (blue)
}

}  // namespace

int StoredApplicationLook()
{
    return QSettings().value(kLookKey, kDefaultLook).toInt();
}

bool StoreApplicationLook(int look)
{
    return StoreProgramSettings({{kLookKey, look}});
}

void ApplyApplicationLook(int number)
{
    const Look& look = FindLook(number);
    if (QStyle* style = QStyleFactory::create(look.style))
        QApplication::setStyle(style);
    QPalette palette = QApplication::style()->standardPalette();
    if (look.window != 0) {
        const QColor window(static_cast<QRgb>(look.window));
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Button, window);
        if (look.dark) {
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::ButtonText, Qt::white);
        }
    }
    QApplication::setPalette(palette);
}

}  // namespace ostrevan
