// Full CIS images written by the station's data log and read back by the
// viewer's reader: both sides, rows the right way up, and a clear error for
// every file the viewer cannot show.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestFiles.h"
#include "cis_image_file.h"
#include "data_log.h"
#include "machine_data.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;

class SavedFullImages : public ::testing::Test {
protected:
    SavedFullImages()
    {
        SAVE_OPTIONS options;
        options.saveCisImg = 1;
        options.savePath = m_Folder.Path().string();
        m_Log.SetSaveOptions(options);
        m_Log.MakeBatchFolder();
    }

    // Row y of side s, as the machine sends it, is grey (y + s * 50) % 256,
    // with a column stripe so that the rows differ along x too.
    static std::vector<std::uint8_t> Sent(int side, std::uint32_t width = 2160, std::uint32_t height = 360)
    {
        std::vector<std::uint8_t> pixels(std::size_t{width} * height);
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                pixels[y * width + x] = static_cast<std::uint8_t>((y + side * 50 + (x % 100 == 0 ? 7 : 0)) % 256);
        return pixels;
    }

    void Save(int index, int side, std::uint32_t width = 2160, std::uint32_t height = 360)
    {
        BitmapInfo info = MakeGreyBitmapInfo();
        SetBitmapSize(info, width, height, width * height);
        ASSERT_TRUE(m_Log.WriteMp8Image(index, info, Sent(side, width, height), side == 0 ? kFullImageY : kFullImageU));
    }

    testsupport::TempFolder m_Folder;
    CDataLog m_Log;
};

TEST_F(SavedFullImages, BothSidesComeBackTopRowFirst)
{
    Save(3, 0);
    Save(3, 1);
    const CisImagePair pair = ReadCisImagePair(m_Log.BatchPath(), 3, DefaultImageFileKey);
    ASSERT_EQ(pair.error, "");
    ASSERT_EQ(pair.y.size(), kCisImageBytes);
    // The file keeps the rows bottom up: the reader's row 0 is the last row sent.
    const auto y = Sent(0);
    const auto u = Sent(1);
    for (std::size_t row : {0u, 1u, 200u, 359u}) {
        EXPECT_TRUE(std::equal(pair.y.begin() + row * 2160, pair.y.begin() + (row + 1) * 2160,
                               y.begin() + (359 - row) * 2160)) << row;
        EXPECT_TRUE(std::equal(pair.u.begin() + row * 2160, pair.u.begin() + (row + 1) * 2160,
                               u.begin() + (359 - row) * 2160)) << row;
    }
}

TEST_F(SavedFullImages, ImagesWrittenUnderTheConfiguredKeyNeedThatKey)
{
    Rc4Key key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 13 + 1);
    m_Log.SetImageFileKey(key);
    Save(0, 0);
    Save(0, 1);
    EXPECT_EQ(ReadCisImagePair(m_Log.BatchPath(), 0, key).error, "");
    const CisImagePair wrong = ReadCisImagePair(m_Log.BatchPath(), 0, DefaultImageFileKey);
    EXPECT_NE(wrong.error.find("文件头"), std::string::npos) << wrong.error;
    EXPECT_TRUE(wrong.y.empty());
}

TEST_F(SavedFullImages, FilesTheViewerCannotShowSayWhy)
{
    Save(1, 0);  // no U side
    Save(2, 0);
    Save(2, 1);
    Save(4, 0, 720, 360);  // another size
    Save(4, 1, 720, 360);
    const std::string folder = m_Log.BatchPath();
    // A Y file cut short of its last row.
    fs::resize_file(FullImagePath(folder, 0, 2), 1080 + kCisImageBytes - 1);
    struct Case {
        int index;
        const char* says;
        const char* file;
    };
    const Case cases[] = {
        {1, "不存在", "Image_U_all1.mp8"},
        {2, "太短", "Image_Y_all2.mp8"},
        {4, "太短", "Image_Y_all4.mp8"},
        {9, "不存在", "Image_Y_all9.mp8"},
    };
    for (const Case& c : cases) {
        const CisImagePair pair = ReadCisImagePair(folder, c.index, DefaultImageFileKey);
        EXPECT_NE(pair.error.find(c.says), std::string::npos) << pair.error;
        EXPECT_NE(pair.error.find(c.file), std::string::npos) << pair.error;
        EXPECT_TRUE(pair.y.empty() && pair.u.empty());
    }
    // A file of the right length whose header is not a 2160 x 360 image.
    const std::string other = FullImagePath(folder, 0, 5);
    fs::copy_file(FullImagePath(folder, 0, 4), other);
    std::ofstream(other, std::ios::binary | std::ios::app) << std::string(kCisImageBytes, 'x');
    EXPECT_NE(ReadCisImageFile(other, DefaultImageFileKey).error.find("文件头"), std::string::npos);
}

}  // namespace
}  // namespace ostrevan
