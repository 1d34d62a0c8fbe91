/*
 * Returns the two loader images, linked in as byte arrays with their sizes, as read-only spans
 * over those arrays.
 */
#include "LoaderImages.h"

extern const unsigned char kRamLoaderImageData[];
extern const unsigned long kRamLoaderImageDataSize;
extern const unsigned char kIapLoaderImageData[];
extern const unsigned long kIapLoaderImageDataSize;

namespace brimvo {

std::span<const std::uint8_t> RamLoaderImage()
{
    return {kRamLoaderImageData, kRamLoaderImageDataSize};
}

std::span<const std::uint8_t> IapLoaderImage()
{
    return {kIapLoaderImageData, kIapLoaderImageDataSize};
}

}  // namespace brimvo
