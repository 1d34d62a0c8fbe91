// The LPC2000 ISP client on any replies of the boot ROM: the first input
// byte chooses the operation (connect, erase, download of a small image,
// RAM test), the rest are the replies (see reply_port.h).

#include "reply_port.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static brimvo::fuzz::FuzzEngine fuzz;
    brimvo::rscom& engine = fuzz.Start(data + 1, size - 1);
    engine.LpcBaud = 115200;
    engine.LpcCrystalKHz = 12000;
    switch (data[0] % 4) {
    case 0:
        engine.Lpc().LpcConnect();
        break;
    case 1:
        engine.Lpc().LpcErase();
        break;
    case 2: {
        constexpr std::uint32_t kImageBytes = 9000;  // past one block into the next
        for (std::uint32_t i = 0; i < kImageBytes; ++i)
            engine.FirmwareImage[i] = static_cast<std::uint8_t>(i * 7);
        engine.ImageBase = 0;
        engine.ImageStart = 0;
        engine.ImageEnd = kImageBytes - 1;
        engine.ImageLength = kImageBytes;
        engine.Lpc().LpcDownload();
        break;
    }
    default:
        engine.Lpc().LpcRamTest();
        break;
    }
    return 0;
}
