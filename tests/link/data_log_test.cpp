#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "cipher_keys.h"
#include "data_log.h"
#include "mp8_image.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::ReadText;
using testsupport::Shell;
using testsupport::TempFolder;
using testsupport::WriteFile;
using BitmapInfo = std::array<std::uint8_t, kBitmapInfoSize>;

void PutU32(BitmapInfo& info, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        info[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An 8-bit grey bitmap information block as the data store builds it.
BitmapInfo GreyInfo(std::int32_t width, std::int32_t height, std::uint16_t bits = 8)
{
    BitmapInfo info{};
    PutU32(info, 0, 40);
    PutU32(info, 4, static_cast<std::uint32_t>(width));
    PutU32(info, 8, static_cast<std::uint32_t>(height));
    info[12] = 1;
    info[14] = static_cast<std::uint8_t>(bits);
    info[15] = static_cast<std::uint8_t>(bits >> 8);
    for (std::size_t entry = 0; entry < 256; ++entry) {
        for (std::size_t k = 0; k < 3; ++k)
            info[40 + 4 * entry + k] = static_cast<std::uint8_t>(entry);
    }
    return info;
}

std::string Hex(const Rc4Key& key)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : key) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

TEST(StationMp8Geometry, SizesOnlyWhatAFrameCanCarry)
{
    const struct {
        std::int32_t width;
        std::int32_t height;
        std::uint16_t bits;
        std::uint64_t imageSize;  // 0: refused
    } cases[] = {
        {2160, 360, 8, 777600},
        {720, 360, 8, 259200},
        {720, -360, 8, 259200},  // rows stored top first
        {721, 3, 8, 3 * 724},
        {1, 1, 8, 4},
        {4096, 1536, 8, 0x600000},
        {4096, 1537, 8, 0},
        {0x7FFFFFFF, 0x7FFFFFFF, 8, 0},
        {0x7FFFFFFF, -0x7FFFFFFF - 1, 8, 0},
        {0, 360, 8, 0},
        {-2160, 360, 8, 0},
        {2160, 0, 8, 0},
        {2160, 360, 24, 0},
        {2160, 360, 1, 0},
        {2160, 360, 0x108, 0},
    };
    for (const auto& c : cases) {
        const auto geometry = Mp8GeometryOf(GreyInfo(c.width, c.height, c.bits));
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits);
        if (c.imageSize == 0) {
            EXPECT_FALSE(geometry) << label;
            continue;
        }
        ASSERT_TRUE(geometry) << label;
        EXPECT_EQ(geometry->imageSize, c.imageSize) << label;
        EXPECT_EQ(geometry->pixelCount, std::uint64_t{static_cast<std::uint32_t>(c.width)} *
                                            static_cast<std::uint32_t>(c.height < 0 ? -c.height : c.height))
            << label;
    }
}

class StationDataLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Save = m_Folder.Path() / "WholeImg";
        fs::create_directory(m_Save);
        SAVE_OPTIONS options{0, 1, 0, m_Save.string(), ""};
        m_Log.SetSaveOptions(options);
        m_Log.MakeBatchFolder(BatchTime());
    }

    static std::tm BatchTime()
    {
        std::tm time{};
        time.tm_year = 2026 - 1900;
        time.tm_mon = 11;
        time.tm_mday = 14;
        time.tm_hour = 9;
        time.tm_min = 30;
        time.tm_sec = 5;
        return time;
    }

    fs::path BatchFolder() const { return m_Save / "261214" / "093005"; }

    // Every file under the test's folder.
    std::vector<fs::path> Files() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_Folder.Path())) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
        return files;
    }

    TempFolder m_Folder;
    fs::path m_Save;
    CDataLog m_Log;
};

TEST_F(StationDataLog, BatchFoldersAreDatedUnderTheSaveFolder)
{
    EXPECT_TRUE(fs::is_directory(BatchFolder()));
    EXPECT_EQ(m_Log.BatchPath(), BatchFolder().string());
    EXPECT_TRUE(m_Log.CheckSaveFolder());

    fs::remove(BatchFolder());
    EXPECT_FALSE(m_Log.CheckSaveFolder()) << "the batch folder went away";
}

TEST_F(StationDataLog, Mp8FilesDecipherIndependentlyToTheImageWritten)
{
    const struct {
        std::int32_t width;
        std::int32_t height;
        std::uint32_t type;
        bool otherKey;
        const char* name;
    } cases[] = {
        {2160, 360, kFullImageY, false, "Image_Y_all7.mp8"},
        {120, -40, kFullImageU, false, "Image_U_all7.mp8"},
        {721, 3, kFullImageY, true, "Image_Y_all7.mp8"},
    };
    for (const auto& c : cases) {
        CDataLog log;
        SAVE_OPTIONS options{0, 1, 0, m_Save.string(), ""};
        log.SetSaveOptions(options);
        log.MakeBatchFolder(BatchTime());
        Rc4Key key = DefaultImageFileKey;
        if (c.otherKey) {
            const Bytes other = RandomBytes(key.size(), 41);
            std::copy(other.begin(), other.end(), key.begin());
            log.SetImageFileKey(key);
        }
        const auto geometry = Mp8GeometryOf(GreyInfo(c.width, c.height));
        ASSERT_TRUE(geometry);
        const Bytes pixels = RandomBytes(geometry->pixelCount, static_cast<std::uint32_t>(c.width));
        ASSERT_TRUE(log.WriteMp8Image(7, GreyInfo(c.width, c.height), pixels, c.type));

        const fs::path file = BatchFolder() / c.name;
        ASSERT_TRUE(fs::exists(file)) << c.name;
        EXPECT_EQ(fs::file_size(file), 1080 + geometry->imageSize);
        // The caller's bytes, then the fresh buffer's zeros up to the padded size.
        Bytes expectedRows = pixels;
        expectedRows.resize(geometry->imageSize, 0);
        WriteFile(m_Folder.Path() / "expected.rows", expectedRows);

        const auto run = Shell(std::string("'") + PYTHON3_EXECUTABLE + "' '" + MP8_FILE_CHECKER + "' '" + file.string() +
                               "' " + Hex(key) + " '" + (m_Folder.Path() / "expected.rows").string() + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("pixels=identical"), std::string::npos) << run.output;
        fs::remove(file);
    }
}

TEST_F(StationDataLog, ImageOf2160By360Is1080Plus777600Bytes)
{
    const Bytes pixels(2160 * 360, 0x5A);
    ASSERT_TRUE(m_Log.WriteMp8Image(12, GreyInfo(2160, 360), pixels, kFullImageY));
    EXPECT_EQ(fs::file_size(BatchFolder() / "Image_Y_all12.mp8"), 1080u + 777600u);
}

TEST_F(StationDataLog, WhatIsNotSavedWritesNothing)
{
    const Bytes pixels(720 * 360, 1);
    const auto info = GreyInfo(720, 360);
    EXPECT_TRUE(m_Log.WriteMp8Image(1, info, pixels, 0x0B05)) << "CIS strips are not saved as files";
    EXPECT_TRUE(m_Log.WriteMp8Image(1, info, pixels, 0x0B0F));

    // A bad header or too few pixels from the machine is refused before anything is sized.
    EXPECT_FALSE(m_Log.WriteMp8Image(1, GreyInfo(0x7FFFFFFF, 0x7FFFFFFF), pixels, kFullImageY));
    EXPECT_FALSE(m_Log.WriteMp8Image(1, GreyInfo(720, 360, 24), pixels, kFullImageY));
    EXPECT_FALSE(m_Log.WriteMp8Image(1, GreyInfo(721, 360), pixels, kFullImageY));

    SAVE_OPTIONS noImages{1, 0, 1, m_Save.string(), ""};
    m_Log.SetSaveOptions(noImages);
    EXPECT_TRUE(m_Log.WriteMp8Image(1, info, pixels, kFullImageY));
    EXPECT_TRUE(Files().empty());
}

TEST_F(StationDataLog, SaveFolderThatDoesNotExistWritesNothing)
{
    SAVE_OPTIONS options{1, 1, 1, (m_Folder.Path() / "missing").string(), (m_Folder.Path() / "gone").string()};
    m_Log.SetSaveOptions(options);
    EXPECT_EQ(options.savePath, "");
    EXPECT_EQ(options.rgbSavePath, "");
    EXPECT_FALSE(m_Log.CheckSaveFolder());
    EXPECT_FALSE(m_Log.WriteMp8Image(3, GreyInfo(720, 360), Bytes(720 * 360), kFullImageY));
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(fs::exists(m_Folder.Path() / "missing"));
}

// An empty save folder would put the batch at the root, a relative one
// wherever the program was started; neither makes a folder.
TEST_F(StationDataLog, BatchWithoutAnAbsoluteSaveFolderIsRefused)
{
    std::vector<std::string> errors;
    m_Log.SetErrorTextCallback([&](const std::string& text) { errors.push_back(text); });
    const fs::path startFolder = fs::current_path();
    fs::current_path(m_Folder.Path());
    for (const std::string save : {"", "WholeImg"}) {
        SAVE_OPTIONS options{1, 1, 1, save, ""};
        m_Log.SetSaveOptions(options);
        EXPECT_EQ(options.savePath, save) << "the relative folder exists from here";
        std::tm time = BatchTime();
        time.tm_mday = 15;
        EXPECT_FALSE(m_Log.MakeBatchFolder(time)) << save;
        EXPECT_EQ(errors.back(), "数据保存路径无效，无法创建批次文件夹！路径：" + save);
        EXPECT_FALSE(m_Log.CheckSaveFolder()) << save;
    }
    fs::current_path(startFolder);
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_FALSE(fs::exists(m_Save / "261215"));
    EXPECT_FALSE(fs::exists("/261215"));
}

TEST_F(StationDataLog, BatchesStartWhileImagesAreWritten)
{
    // The window's thread starts batches while the dispatcher writes images.
    std::thread batches([this] {
        for (int second = 0; second < 40; ++second) {
            std::tm time = BatchTime();
            time.tm_sec = second;
            m_Log.MakeBatchFolder(time);
        }
    });
    const Bytes pixels(64 * 8, 3);
    std::size_t written = 0;
    for (int index = 0; index < 40; ++index) {
        if (m_Log.WriteMp8Image(index, GreyInfo(64, 8), pixels, kFullImageY))
            ++written;
    }
    batches.join();

    const std::vector<fs::path> files = Files();
    EXPECT_EQ(files.size(), written);
    for (const fs::path& file : files) {
        EXPECT_EQ(file.parent_path().parent_path(), m_Save / "261214") << file;
        EXPECT_EQ(fs::file_size(file), 1080u + 64u * 8u) << file;
    }
}

TEST_F(StationDataLog, AnySaveFlagIsSetOnceAndNeverCleared)
{
    EXPECT_TRUE(m_Log.AnySave());
    CDataLog log;
    SAVE_OPTIONS none{0, 0, 1, "", ""};
    log.SetSaveOptions(none);
    EXPECT_FALSE(log.AnySave());
    SAVE_OPTIONS waves{1, 0, 0, "", ""};
    log.SetSaveOptions(waves);
    EXPECT_TRUE(log.AnySave());
    log.SetSaveOptions(none);
    EXPECT_TRUE(log.AnySave());
    EXPECT_EQ(log.SaveWave(), 0);
    EXPECT_EQ(log.SaveSerialInfo(), 1);
}

TEST_F(StationDataLog, TextLogsAppendUtf8Lines)
{
    const fs::path logFolder = m_Folder.Path() / "Log";
    fs::create_directory(logFolder);
    std::vector<std::string> errors;
    m_Log.SetLogFiles((logFolder / "ErrLog.txt").string(), (logFolder / "SNLog.txt").string());
    m_Log.SetErrorTextCallback([&](const std::string& text) { errors.push_back(text); });

    m_Log.AppendErrLog("连接断开\n");
    m_Log.AppendErrLog("no line end");
    m_Log.AppendSnLog("AB12345678");
    m_Log.AppendSnLog("冠字号");
    EXPECT_EQ(ReadText(logFolder / "ErrLog.txt"), "连接断开\nno line end");
    EXPECT_EQ(ReadText(logFolder / "SNLog.txt"), "AB12345678\n冠字号\n");
    EXPECT_TRUE(errors.empty());
}

TEST_F(StationDataLog, LogsThatCannotBeOpenedAreReported)
{
    const fs::path logFolder = m_Folder.Path() / "Log";
    fs::create_directory(logFolder);
    const std::string errLog = (logFolder / "ErrLog.txt").string();
    const std::string snLog = (m_Folder.Path() / "NoSuchFolder" / "SNLog.txt").string();
    std::vector<std::string> errors;
    m_Log.SetLogFiles(errLog, snLog);
    m_Log.SetErrorTextCallback([&](const std::string& text) { errors.push_back(text); });

    m_Log.AppendSnLog("AB12345678");
    EXPECT_EQ(ReadText(errLog), "SN码保存日志打开失败！路径：" + snLog + "\n");
    EXPECT_TRUE(errors.empty());

    const std::string badErrLog = (m_Folder.Path() / "NoSuchFolder" / "ErrLog.txt").string();
    m_Log.SetLogFiles(badErrLog, snLog);
    m_Log.AppendSnLog("AB12345678");
    EXPECT_EQ(errors, std::vector<std::string>{"错误保存日志打开失败！路径：" + badErrLog});
}

}  // namespace
}  // namespace ostrevan
