// The calibration run against the CIS sensor model in-process: the test
// plays the operator (paper in and out at the prompts, a choice at each
// warning) and the machine (captures and uploads through the model).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestFiles.h"
#include "cis_calibration.h"
#include "cis_sensor.h"
#include "md5.h"
#include "station_log.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;

class ModelHost : public ICisCalibrationHost {
public:
    int CisModel() override { return model; }
    bool Running() override { return captures < captureLimit; }
    int Capture(std::int32_t selector, const CIS_PARAMETERS& block, std::span<std::uint8_t> out,
                std::size_t& size) override
    {
        ++captures;
        selectors.push_back(selector);
        if (sensor.faults.failCapture)
            return -1;
        const auto image = machinesim::CaptureCis(sensor, block, selector);
        if (image.size() > out.size())
            return -1;
        std::copy(image.begin(), image.end(), out.begin());
        size = image.size();
        return 0;
    }
    int Upload(const CIS_PARAMETERS& block) override
    {
        if (sensor.faults.failUpload)
            return -1;
        uploads.push_back(block);
        return 0;
    }
    void ShowImages(int kind) override { shown.push_back(kind); }
    bool Confirm(const std::string& text) override
    {
        messages.push_back(text);
        if (text.find("放入白纸") != std::string::npos)
            sensor.whitePaper = true;
        if (text.find("拿出白纸") != std::string::npos)
            sensor.whitePaper = false;
        return true;
    }
    int Warn(const std::string& text) override
    {
        warnings.push_back(text);
        return warningChoice;
    }

    int model = 0;
    int captures = 0;
    int captureLimit = 200;
    int warningChoice = calibration::kAbort;
    machinesim::CisSensor sensor;
    std::vector<std::int32_t> selectors;
    std::vector<CIS_PARAMETERS> uploads;
    std::vector<int> shown;
    std::vector<std::string> messages;
    std::vector<std::string> warnings;
};

CIS_PARAMETERS ReadBlock(const fs::path& path)
{
    CIS_PARAMETERS block;
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(block.words.data()), sizeof block);
    EXPECT_EQ(file.gcount(), static_cast<std::streamsize>(sizeof block));
    return block;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const std::string kPaperIn = "请打开上盖，放入白纸，再关闭上盖后点击“确定”！";
const std::string kPaperOut = "请打开上盖，拿出白纸，再关闭上盖后点击“确定”！";
const std::string kUploading = "调整完毕，上传参数！";
const std::string kUploaded = "参数上传成功！";

class CalibrationRun : public ::testing::Test {
protected:
    void RunModel(int model)
    {
        host.model = model;
        CisCalibrationRun run(host, folder.Path());
        run.Run();
    }

    // The mean of the middle and last thirds' segment columns of a capture
    // with the block over white paper, column by column.
    std::vector<double> FlatnessOver(const CIS_PARAMETERS& block, int side)
    {
        machinesim::CisSensor sensor = host.sensor;
        sensor.whitePaper = true;
        const auto capture = machinesim::CaptureCis(sensor, block, -1);
        const std::size_t size = 2160u * static_cast<std::size_t>(sensor.height);
        const std::uint8_t* image = capture.data() + 8 + static_cast<std::size_t>(side) * size;
        std::vector<double> means;
        for (int column = 720; column < 2160; ++column) {
            const int inThird = column % 720;
            if (inThird < 16 || inThird >= 704)
                continue;
            double sum = 0;
            for (int row = 0; row < sensor.height; ++row)
                sum += image[static_cast<std::size_t>(row) * 2160 + static_cast<std::size_t>(column)];
            means.push_back(sum / sensor.height);
        }
        return means;
    }

    testsupport::TempFolder folder;
    ModelHost host;
};

TEST_F(CalibrationRun, Model0EndsWithAFlatSensorAndUploadsTheWrittenBlock)
{
    RunModel(0);
    ASSERT_EQ(host.uploads.size(), 1u);
    EXPECT_TRUE(host.warnings.empty());
    const CIS_PARAMETERS& block = host.uploads[0];
    EXPECT_EQ(block.words, ReadBlock(folder.Path() / "CIS_parameter.bin").words);
    EXPECT_EQ(host.messages, (std::vector<std::string>{kPaperIn, kPaperOut, kUploading, kUploaded}));
    EXPECT_TRUE(std::all_of(host.selectors.begin(), host.selectors.end(), [](std::int32_t s) { return s == -1; }));

    // Columns past the two thirds keep gain 1 and offset 0; the end words.
    for (std::uint32_t k = 1440; k < 2048; ++k) {
        EXPECT_EQ(block.words[k], 16384 * k + 4096);
        EXPECT_EQ(block.words[2048 + k], 16384 * k + 4096);
    }
    EXPECT_EQ(block.words[4116], 58u);
    EXPECT_EQ(block.words[4143], 819200u);

    // The machine's white over the uploaded block is flat near 220.
    for (int side : {0, 1}) {
        const auto means = FlatnessOver(block, side);
        const auto [low, high] = std::minmax_element(means.begin(), means.end());
        EXPECT_GT(*low, 205) << "side " << side;
        EXPECT_LT(*high, 235) << "side " << side;
    }

    // The images: the first white, the best white, the black and a check
    // image, each an 8-bit BMP of 2160 x h with rows bottom up.
    const fs::path adjust = folder.Path() / "adjust";
    for (const char* name : {"white/Y标准白0.bmp", "white/U标准白0.bmp", "best_white_Y.bmp", "best_white_U.bmp",
                             "black/Y标准黑.bmp", "black/U标准黑.bmp", "VC_Y源增益0.bmp", "VC_U源增益0.bmp"})
        EXPECT_EQ(fs::file_size(adjust / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name)))),
                  1078u + 2160u * static_cast<unsigned>(host.sensor.height))
            << name;
    EXPECT_EQ(host.shown.front(), 0);
    EXPECT_NE(std::find(host.shown.begin(), host.shown.end(), 2), host.shown.end());
    EXPECT_EQ(host.shown.back(), 3);
}

std::string Md5Text(const CIS_PARAMETERS& block)
{
    std::array<std::uint8_t, kMd5Size> digest{};
    Md5Digest(digest, block.words.data(), sizeof block);
    std::string text;
    for (std::uint8_t byte : digest) {
        static constexpr char kDigits[] = "0123456789abcdef";
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// A normal run of each model, on the sensors it is meant for, uploads the
// very block it always has (pinned by its MD5).
TEST(CalibrationBlocks, ANormalRunOfEachModelUploadsItsKnownBlock)
{
    const std::array<const char*, kCisModelCount> kDigests = {
        "9f242fa37fd86dc82097d73e964a468b",
        "d08fbfa9553c8cb2228d9214a2dad3e7",
        "f40d6601e6fcf8c83a9dac33ab185c5c",
        "d61a418b44c2bbfa9e53db163782de4c",
    };
    for (int model = 0; model < kCisModelCount; ++model) {
        SCOPED_TRACE(model);
        testsupport::TempFolder caseFolder;
        ModelHost host;
        host.model = model;
        host.sensor.sixteenMega = model == 1 || model == 3;
        CisCalibrationRun(host, caseFolder.Path()).Run();
        EXPECT_TRUE(host.warnings.empty());
        ASSERT_EQ(host.uploads.size(), 1u);
        EXPECT_EQ(Md5Text(host.uploads[0]), kDigests[static_cast<std::size_t>(model)]);
        EXPECT_EQ(host.uploads[0].words, ReadBlock(caseFolder.Path() / "CIS_parameter.bin").words);
    }
}

TEST_F(CalibrationRun, AnImageThatCannotBeWrittenIsLoggedAndTheRunGoesOn)
{
    // A file where the black images' folder belongs.
    fs::create_directories(folder.Path() / "adjust");
    std::ofstream(folder.Path() / "adjust/black") << "in the way";
    std::tm day{};
    day.tm_mday = 15;
    day.tm_mon = 11;
    day.tm_year = 126;
    ASSERT_TRUE(SetUpStationLog(folder.Path().string(), day));
    RunModel(0);
    ShutDownStationLog();
    EXPECT_EQ(host.uploads.size(), 1u);
    std::ifstream log(StationLogPath(folder.Path().string(), day));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    for (const char* name : {"black/Y标准黑.bmp", "black/U标准黑.bmp"})
        EXPECT_NE(text.find(std::string("无法写入校准图像 ") + (folder.Path() / "adjust").string() + "/" + name),
                  std::string::npos)
            << text;
}

TEST_F(CalibrationRun, Model2AddsTheColourStageAndOneFinalCapture)
{
    RunModel(2);
    ASSERT_EQ(host.uploads.size(), 1u);
    EXPECT_TRUE(host.warnings.empty());
    EXPECT_EQ(host.uploads[0].words, ReadBlock(folder.Path() / "CIS_parameter.bin").words);
    EXPECT_EQ(host.messages, (std::vector<std::string>{kPaperIn, kPaperOut, kUploading, kUploaded}));
    // Selector 0 while white, 1 from the colour stage on; the last capture
    // is the final one, after the black one.
    const auto firstColour = std::find(host.selectors.begin(), host.selectors.end(), 1);
    ASSERT_NE(firstColour, host.selectors.end());
    EXPECT_TRUE(std::all_of(host.selectors.begin(), firstColour, [](std::int32_t s) { return s == 0; }));
    EXPECT_TRUE(std::all_of(firstColour, host.selectors.end(), [](std::int32_t s) { return s == 1; }));
    EXPECT_FALSE(fs::is_empty(folder.Path() / "adjust/rgb"));
    // The colour pairs were balanced away from the white ones.
    const auto& words = host.uploads[0].words;
    EXPECT_NE(words[4104], words[4102]);
    EXPECT_NE(words[4100], words[4102]);
}

TEST_F(CalibrationRun, TheBmpHeadIsWhatTheStoreReads)
{
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};  // 4 x 2
    const fs::path path = folder.File("a.bmp");
    ASSERT_TRUE(WriteGreyBmp(path, 4, 2, pixels));
    const auto bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 1078u + 8u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    std::uint32_t offset = 0;
    std::memcpy(&offset, bytes.data() + 10, 4);
    EXPECT_EQ(offset, 1078u);
    EXPECT_EQ(bytes[14 + 14], 8);  // bits per pixel
    EXPECT_EQ(bytes[54 + 4 * 200], 200);  // grey palette
    // Bottom row first.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1078, bytes.end()),
              (std::vector<std::uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(CalibrationWarnings, EachFailedAnalysisHasItsText)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {calibration::kWrongModel, "CIS型号选择可能有误，请确认CIS型号是否选择正确！"},
        {calibration::kGainNoise, "增益噪声太大！"},
        {calibration::kBlackNoise, "背景噪声太大！"},
        {calibration::kWhiteWrong, "白色（背景）不正常！请放入白纸或确认白纸是否已放好！"},
        {calibration::kBlackWrong, "黑色（背景）不正常！请拿出白纸！"},
        {calibration::kCaptureAgain, ""},
        {calibration::kTakePaperOut, ""},
        {calibration::kDone, ""},
    };
    for (const auto& [result, text] : cases)
        EXPECT_EQ(CalibrationWarningText(result), text) << result;
}

// Each fault ends in its warning, and nothing is uploaded when the operator
// aborts.
TEST_F(CalibrationRun, FaultsGiveTheirWarningAndNoUpload)
{
    struct Case {
        const char* name;
        int model;
        std::function<void(ModelHost&)> inject;
        int result;
    };
    const std::vector<Case> cases = {
        {"16M sensor chosen as 8M", 0, [](ModelHost& h) { h.sensor.sixteenMega = true; }, calibration::kWrongModel},
        {"8M sensor chosen as 16M", 1, [](ModelHost&) {}, calibration::kWrongModel},
        {"dark segment", 0, [](ModelHost& h) { h.sensor.faults.darkYSegment = 1; }, calibration::kWhiteWrong},
        {"28 outliers in a block", 0, [](ModelHost& h) { h.sensor.faults.outlierBlock = 3; },
         calibration::kGainNoise},
        // Every column of S2 hot in its middle or its last third: the
        // segment means stay low, but no column is left to take from.
        {"hot columns over S2", 0,
         [](ModelHost& h) {
             for (int k = 216; k < 432; ++k)
                 h.sensor.faults.hotYColumns.push_back((k % 2 == 0 ? 720 : 1440) + k);
         },
         calibration::kBlackNoise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder caseFolder;
        ModelHost caseHost;
        caseHost.model = c.model;
        c.inject(caseHost);
        CisCalibrationRun run(caseHost, caseFolder.Path());
        run.Run();
        EXPECT_EQ(caseHost.warnings, std::vector<std::string>{CalibrationWarningText(c.result)});
        EXPECT_TRUE(caseHost.uploads.empty());
    }
}

TEST_F(CalibrationRun, FewBadColumnsAreSmoothedAway)
{
    host.sensor.faults.deadColumns = {800, 801, 1500};
    host.sensor.faults.hotYColumns = {900, 1700};
    host.sensor.faults.outlierBlock = 3;
    host.sensor.faults.outlierCount = 27;
    RunModel(0);
    ASSERT_EQ(host.uploads.size(), 1u) << host.captures << " " << (host.warnings.empty() ? "" : host.warnings[0]);
    EXPECT_TRUE(host.warnings.empty());
}

// 28 dim columns in one 72-column block of the white capture are too many
// to smooth away: every retry of the black capture judges the white and
// black levels again and comes to the same verdict. 27 are smoothed over:
// the block goes up with the gains of their neighbours.
TEST_F(CalibrationRun, RetryingTheGainCheckJudgesTheSameCapturesAgain)
{
    struct RetryTwice : ModelHost {
        int Warn(const std::string& text) override
        {
            warnings.push_back(text);
            return warnings.size() <= 2 ? calibration::kRetry : calibration::kAbort;
        }
    };
    constexpr int kBlock = 3;  // middle-third columns 216 to 287
    for (int model : {0, 2}) {
        SCOPED_TRACE(model);
        testsupport::TempFolder caseFolder;
        RetryTwice tooMany;
        tooMany.model = model;
        tooMany.sensor.faults.outlierBlock = kBlock;
        CisCalibrationRun(tooMany, caseFolder.Path()).Run();
        EXPECT_EQ(tooMany.warnings, std::vector<std::string>(3, "增益噪声太大！"));
        EXPECT_TRUE(tooMany.uploads.empty());
        EXPECT_FALSE(fs::exists(caseFolder.Path() / "CIS_parameter.bin"));

        testsupport::TempFolder smoothFolder;
        RetryTwice smoothed;
        smoothed.model = model;
        smoothed.sensor.faults.outlierBlock = kBlock;
        smoothed.sensor.faults.outlierCount = 27;
        CisCalibrationRun(smoothed, smoothFolder.Path()).Run();
        EXPECT_TRUE(smoothed.warnings.empty());
        ASSERT_EQ(smoothed.uploads.size(), 1u);
        const auto gain = [&](int side, int column) {
            return (smoothed.uploads[0].words[static_cast<std::size_t>(2048 * side + column)] >> 4) & 0x3FF;
        };
        for (int side : {0, 1}) {
            const int first = 72 * kBlock;
            std::uint32_t low = 0x3FF;
            std::uint32_t high = 0;
            for (int column = first + 27; column < first + 72; ++column) {
                low = std::min(low, gain(side, column));
                high = std::max(high, gain(side, column));
            }
            for (int column = first; column < first + 27; ++column) {
                EXPECT_GE(gain(side, column), low) << "side " << side << " column " << column;
                EXPECT_LE(gain(side, column), high) << "side " << side << " column " << column;
            }
        }
    }
}

// One third of one sensor stops giving a signal: it reads 0 but for a few
// stray pixels of 1. Whichever third the stage looks at, the stage fails
// with its warning at the first capture that shows it, so no word is moved
// by it, nothing is uploaded and no block is written. The white stage looks
// at the middle and last thirds (the third is dark from the start); the
// colour stage at all six (the third goes dark once the white stage is
// done, as the white stage would refuse a dark middle or last third).
TEST_F(CalibrationRun, AThirdThatSawNoWhiteIsWarnedAboutInEitherStage)
{
    struct GoesDark : ModelHost {
        int Capture(std::int32_t selector, const CIS_PARAMETERS& block, std::span<std::uint8_t> out,
                    std::size_t& size) override
        {
            if (selector >= firstDarkSelector)
                sensor.faults.darkThird = dark;
            return ModelHost::Capture(selector, block, out, size);
        }
        machinesim::DarkThird dark;
        std::int32_t firstDarkSelector = -1;  // 1: from the colour stage on
    };
    struct Stage {
        const char* name;
        std::vector<int> models;
        std::vector<int> thirds;
        std::int32_t firstDarkSelector;
    };
    const Stage stages[] = {
        {"white", {0, 1, 2, 3}, {1, 2}, -1},
        {"colour", {2, 3}, {0, 1, 2}, 1},
    };
    for (const Stage& stage : stages)
        for (int model : stage.models)
            for (int side : {0, 1})
                for (int third : stage.thirds)
                    for (int stray : {0, 1, 5, 50}) {
                        SCOPED_TRACE(testing::Message() << stage.name << " stage, model " << model << ", side "
                                                        << side << ", third " << third << ", " << stray
                                                        << " stray pixels");
                        testsupport::TempFolder caseFolder;
                        GoesDark dark;
                        dark.model = model;
                        dark.sensor.sixteenMega = model == 1 || model == 3;
                        dark.dark = {side, third, stray};
                        dark.firstDarkSelector = stage.firstDarkSelector;
                        CisCalibrationRun(dark, caseFolder.Path()).Run();
                        EXPECT_EQ(dark.warnings,
                                  std::vector<std::string>{CalibrationWarningText(calibration::kWhiteWrong)});
                        EXPECT_TRUE(dark.uploads.empty());
                        EXPECT_EQ(std::count(dark.messages.begin(), dark.messages.end(), kUploading), 0);
                        EXPECT_FALSE(fs::exists(caseFolder.Path() / "CIS_parameter.bin"));
                        const auto darkCaptures =
                            std::count_if(dark.selectors.begin(), dark.selectors.end(),
                                          [&](std::int32_t s) { return s >= stage.firstDarkSelector; });
                        EXPECT_EQ(darkCaptures, 1);
                    }
}

TEST_F(CalibrationRun, PaperLeftInOrNeverPutInIsWarnedAbout)
{
    struct KeepPaper : ModelHost {
        bool Confirm(const std::string& text) override
        {
            messages.push_back(text);
            return true;
        }
    };
    for (bool paper : {true, false}) {
        testsupport::TempFolder caseFolder;
        KeepPaper caseHost;
        caseHost.sensor.whitePaper = paper;
        CisCalibrationRun run(caseHost, caseFolder.Path());
        run.Run();
        EXPECT_EQ(caseHost.warnings, std::vector<std::string>{CalibrationWarningText(
                                         paper ? calibration::kBlackWrong : calibration::kWhiteWrong)});
        EXPECT_TRUE(caseHost.uploads.empty());
    }
}

TEST_F(CalibrationRun, AFailedCaptureEndsSilentlyAndAFailedUploadIsTold)
{
    host.sensor.faults.failCapture = true;
    RunModel(0);
    EXPECT_EQ(host.captures, 1);
    EXPECT_EQ(host.messages, std::vector<std::string>{kPaperIn});
    EXPECT_TRUE(host.uploads.empty());

    ModelHost failing;
    failing.sensor.faults.failUpload = true;
    CisCalibrationRun run(failing, folder.Path());
    run.Run();
    EXPECT_EQ(failing.messages.back(), "参数上传失败！");
    EXPECT_TRUE(fs::exists(folder.Path() / "CIS_parameter.bin"));
}

TEST_F(CalibrationRun, RetryKeepsTheStateAndStartingOverResetsIt)
{
    struct Recording : ModelHost {
        int Capture(std::int32_t selector, const CIS_PARAMETERS& block, std::span<std::uint8_t> out,
                    std::size_t& size) override
        {
            blocks.push_back(block);
            return ModelHost::Capture(selector, block, out, size);
        }
        int Warn(const std::string& text) override
        {
            warnings.push_back(text);
            if (warnings.size() == 1)
                return calibration::kRetry;
            if (warnings.size() == 2) {
                sensor.faults.darkYSegment = -1;  // the operator mends it and starts over
                return calibration::kStartOver;
            }
            return calibration::kAbort;
        }
        std::vector<CIS_PARAMETERS> blocks;
    };
    Recording recording;
    recording.model = 2;
    recording.sensor.faults.darkYSegment = 0;
    CisCalibrationRun run(recording, folder.Path());
    run.Run();
    ASSERT_EQ(recording.warnings.size(), 2u);
    ASSERT_GE(recording.blocks.size(), 4u);
    // The retry sent the block unchanged; starting over sent the first block
    // again, without asking for paper, and the run went on to the upload.
    EXPECT_EQ(recording.blocks[1].words, recording.blocks[0].words);
    EXPECT_EQ(recording.blocks[2].words, recording.blocks[0].words);
    EXPECT_EQ(std::count(recording.messages.begin(), recording.messages.end(), kPaperIn), 1);
    EXPECT_EQ(recording.uploads.size(), 1u);
    EXPECT_EQ(recording.selectors[2], 0);
}

// A run that never gets anywhere (the model check fails at every retry)
// ends when it is cancelled, at the top of the next pass.
TEST_F(CalibrationRun, ACancelledRunStopsAtTheTopOfAPass)
{
    host.captureLimit = 5;
    host.warningChoice = calibration::kRetry;
    RunModel(1);  // a 16M model over an 8M sensor
    EXPECT_EQ(host.captures, 5);
    EXPECT_EQ(host.warnings.size(), 5u);
    EXPECT_TRUE(host.uploads.empty());
}

TEST_F(CalibrationRun, ACaptureOfAnotherWidthIsRefused)
{
    struct Narrow : ModelHost {
        int Capture(std::int32_t, const CIS_PARAMETERS&, std::span<std::uint8_t> out, std::size_t& size) override
        {
            ++captures;
            const std::uint32_t head[2] = {1080, 4};
            std::memcpy(out.data(), head, 8);
            size = 8 + 2 * 1080 * 4;
            return 0;
        }
    };
    Narrow narrow;
    CisCalibrationRun run(narrow, folder.Path());
    run.Run();
    EXPECT_EQ(narrow.captures, 1);
    EXPECT_EQ(narrow.messages.back(), "CIS图像尺寸不正确，校准中止！");
    EXPECT_TRUE(narrow.uploads.empty());
}

}  // namespace
}  // namespace ostrevan
