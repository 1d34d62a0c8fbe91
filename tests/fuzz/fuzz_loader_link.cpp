// The loader link on any replies of the RAM and IAP loaders. The first
// input byte chooses: the frame decoder alone on the rest of the input, or
// one of the link's operations with the rest as replies (see reply_port.h).

#include "LoaderFrame.h"
#include "reply_port.h"

#include <array>
#include <vector>

namespace {

void DecodeAll(const std::uint8_t* data, std::size_t size)
{
    // The most data bytes whose frame fits the input.
    std::uint32_t count = 0;
    while (brimvo::EncodedLength(count + 1) <= size)
        ++count;
    std::vector<std::uint8_t> decoded(count);
    const std::uint32_t missing = brimvo::DecodeFrame(data, decoded.data(), count);
    if (missing > count)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 8 == 0) {
        DecodeAll(data + 1, size - 1);
        return 0;
    }
    static brimvo::fuzz::FuzzEngine fuzz;
    brimvo::LoaderLink& loaders = fuzz.Start(data + 1, size - 1).Loaders();
    std::array<std::uint8_t, 132> block{};
    std::array<std::uint8_t, 16> random{};
    const std::array<std::uint8_t, 32> digest{1, 2, 3};  // as the job sends it
    switch (data[0] % 8) {
    case 1:
        loaders.RamLoaderGetRandom(random.data());
        break;
    case 2:
        loaders.RamLoaderWriteBlock(0x08000000, block.data());
        break;
    case 3:
        loaders.RamLoaderWriteOptions({0xA5, 0x5A});
        break;
    case 4:
        loaders.RamLoaderCheckDigest(0x08000000, 4, digest.data());
        break;
    case 5:
        loaders.RamLoaderConnect(115200, 3);
        break;
    case 6:
        loaders.LoaderConnect(115200);
        break;
    default:
        loaders.RamLoaderResetGo();
        break;
    }
    return 0;
}
