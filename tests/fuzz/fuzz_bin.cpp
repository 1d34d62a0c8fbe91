/*
 * Runs each fuzz input through the shared image-reader harness with ReadBinFile as the reader.
 */
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return brimvo::fuzz::FuzzImageReader(brimvo::ReadBinFile, data, size);
}
