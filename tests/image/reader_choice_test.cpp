/*
 * Checks that ReaderForFileName picks a reader from the last path component's extension, ignoring
 * case, and returns nullptr for an unknown extension, an extension on a directory name, or a
 * trailing second extension.
 */
#include "ImageReaders.h"

#include <gtest/gtest.h>

namespace brimvo {
namespace {

TEST(ReaderForFileName, ByTheLowerCaseExtensionOfTheNamePart)
{
    EXPECT_EQ(ReaderForFileName("a.HEX"), ReadIntelHexFile);
    EXPECT_EQ(ReaderForFileName("a.A79"), ReadIntelHexFile);
    EXPECT_EQ(ReaderForFileName("a.Sim"), ReadIarSimFile);
    EXPECT_EQ(ReaderForFileName("a.txt"), ReadTiTxtFile);
    EXPECT_EQ(ReaderForFileName("a.S19"), ReadSRecordFile);
    EXPECT_EQ(ReaderForFileName("a.bin"), ReadBinFile);
    EXPECT_EQ(ReaderForFileName("a.s28"), nullptr);
    EXPECT_EQ(ReaderForFileName("/dir.hex/image"), nullptr);
    EXPECT_EQ(ReaderForFileName("image.bin.bak"), nullptr);
}

}  // namespace
}  // namespace brimvo
