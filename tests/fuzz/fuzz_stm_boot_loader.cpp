// The ST boot-loader client on any replies of the chip: the first input
// byte chooses the operation (connect, read, write, go, erase or unprotect,
// option bytes), the rest are the replies (see reply_port.h).

#include "reply_port.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static brimvo::fuzz::FuzzEngine fuzz;
    brimvo::StmBootLoader& bootLoader = fuzz.Start(data + 1, size - 1).BootLoader();
    const std::array<std::uint8_t, 256> block{0x12, 0x34, 0x56, 0x78};
    switch (data[0] % 6) {
    case 0:
        bootLoader.StmConnect();
        break;
    case 1:
        bootLoader.ReadMemory(0x08000000, 256);
        break;
    case 2:
        bootLoader.WriteMemory(block, 0x08000100);
        break;
    case 3:
        bootLoader.Go(0x08000000);
        break;
    case 4:
        bootLoader.StmEraseOrUnprotect();
        break;
    default:
        bootLoader.StmWriteOptionBytes();
        break;
    }
    return 0;
}
