#include "TermiosLineSettings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace brimvo {

namespace {

tcflag_t ByteSizeFlag(std::uint8_t byteSize)
{
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

std::uint8_t ByteSizeOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

}  // namespace

bool ApplyTermiosLineSettings(int fd, const SerialLineSettings& settings)
{
    if (settings.BaudRate == 0 || settings.ByteSize < 5 || settings.ByteSize > 8)
        return false;
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // Raw bytes both ways, no flow control, no echo. HUPCL stays off so that
    // closing the port leaves DTR and RTS where the engine put them.
    tio.c_iflag = settings.ParityCheck ? INPCK : 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CREAD | CLOCAL | ByteSizeFlag(settings.ByteSize) | BOTHER | (BOTHER << IBSHIFT);
    if (settings.Parity != SerialParity::None)
        tio.c_cflag |= PARENB;
    if (settings.Parity == SerialParity::Odd)
        tio.c_cflag |= PARODD;
    if (settings.StopBits == SerialStopBits::Two)
        tio.c_cflag |= CSTOPB;
    // Reads never block (the descriptor is non-blocking); VMIN 1 makes an
    // empty read report EAGAIN rather than end-of-file.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tio.c_ispeed = settings.BaudRate;
    tio.c_ospeed = settings.BaudRate;
    if (ioctl(fd, TCSETS2, &tio) != 0)
        return false;
    // The driver stores the speed it could make, which may be far off.
    struct termios2 applied {};
    return ioctl(fd, TCGETS2, &applied) == 0 && BaudCloseEnough(settings.BaudRate, applied.c_ospeed);
}

bool BaudCloseEnough(std::uint32_t requested, std::uint32_t actual)
{
    const std::uint64_t difference = requested > actual ? requested - actual : actual - requested;
    return difference * 50 <= requested;
}

bool ReadTermiosLineSettings(int fd, SerialLineSettings& settings)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    settings.BaudRate = tio.c_ospeed;
    settings.ByteSize = ByteSizeOf(tio.c_cflag);
    if ((tio.c_cflag & PARENB) == 0)
        settings.Parity = SerialParity::None;
    else
        settings.Parity = (tio.c_cflag & PARODD) ? SerialParity::Odd : SerialParity::Even;
    settings.StopBits = (tio.c_cflag & CSTOPB) ? SerialStopBits::Two : SerialStopBits::One;
    settings.ParityCheck = (tio.c_iflag & INPCK) != 0;
    return true;
}

}  // namespace brimvo
