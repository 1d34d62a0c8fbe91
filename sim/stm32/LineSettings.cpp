#include "LineSettings.h"

// termios2 carries any speed (BOTHER); <termios.h> must stay out of this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace stm32sim {

std::optional<LineSettings> ReadLineSettings(int fd)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0 || tio.c_ospeed == 0)
        return std::nullopt;
    unsigned dataBits = 8;
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        dataBits = 5;
        break;
    case CS6:
        dataBits = 6;
        break;
    case CS7:
        dataBits = 7;
        break;
    default:
        break;
    }
    LineSettings settings;
    settings.baud = tio.c_ospeed;
    settings.dataBits = dataBits;
    settings.parity = (tio.c_cflag & PARENB) != 0;
    settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    settings.bitsPerByte = 1 + dataBits + (settings.parity ? 1 : 0) + settings.stopBits;
    return settings;
}

}  // namespace stm32sim
