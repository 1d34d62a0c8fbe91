// The calibration run against the CIS sensor model in-process: the test
// plays the operator (paper in and out at the prompts, a choice at each
// warning) and the machine (captures and uploads through the model).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TestFiles.h"
#include "cis_calibration.h"
#include "cis_sensor.h"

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

TEST(CisCalibrationRun, Model0ConvergesAndUploadsTheWrittenBlock)
{
    testsupport::TempFolder folder;
    ModelHost host;
    CisCalibrationRun run(host, folder.Path());
    run.Run();
    ASSERT_EQ(host.uploads.size(), 1u) << host.captures << " captures";
    EXPECT_TRUE(host.warnings.empty());
    EXPECT_EQ(host.uploads[0].words, ReadBlock(folder.Path() / "CIS_parameter.bin").words);
}

}  // namespace
}  // namespace ostrevan
