// Runs whole CIS calibrations (model 0, captures of 2160 x 360 from the
// simulated machine's sensor model) and prints, per pass, the time the
// analysis took (with its image files) against the time the model took to
// capture, and their ratio: once with the files in memory (/dev/shm), where
// the analysis must be the faster, and once on the disk (/tmp).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cis_calibration.h"
#include "cis_sensor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr int kHeight = 360;

class TimedHost : public ostrevan::ICisCalibrationHost {
public:
    int CisModel() override { return 0; }
    bool Running() override { return true; }
    int Capture(std::int32_t selector, const ostrevan::CIS_PARAMETERS& block, std::span<std::uint8_t> out,
                std::size_t& size) override
    {
        const auto start = Clock::now();
        const auto image = machinesim::CaptureCis(sensor, block, selector);
        std::copy(image.begin(), image.end(), out.begin());
        size = image.size();
        captureTime += Clock::now() - start;
        ++passes;
        return 0;
    }
    int Upload(const ostrevan::CIS_PARAMETERS&) override { return ++uploads, 0; }
    void ShowImages(int) override {}
    bool Confirm(const std::string& text) override
    {
        if (text.find("放入白纸") != std::string::npos)
            sensor.whitePaper = true;
        if (text.find("拿出白纸") != std::string::npos)
            sensor.whitePaper = false;
        return true;
    }
    int Warn(const std::string&) override { return ostrevan::calibration::kAbort; }

    machinesim::CisSensor sensor;
    Clock::duration captureTime{};
    int passes = 0;
    int uploads = 0;
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Measure {
    double capture = 0;   // ms per pass
    double analysis = 0;  // ms per pass
    int passes = 0;
    bool finished = false;
};

// kRuns whole calibrations with their files under a new folder in parent.
Measure Calibrate(const std::filesystem::path& parent)
{
    std::string pattern = (parent / "bench_cis_calibration.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    TimedHost host;
    host.sensor.height = kHeight;
    const auto start = Clock::now();
    for (int run = 0; run < kRuns; ++run) {
        host.sensor.whitePaper = false;
        ostrevan::CisCalibrationRun calibration(host, pattern);
        calibration.Run();
    }
    const Clock::duration total = Clock::now() - start;
    std::filesystem::remove_all(pattern);
    return {Ms(host.captureTime) / host.passes, Ms(total - host.captureTime) / host.passes, host.passes,
            host.uploads == kRuns};
}

}  // namespace

int main()
{
    std::printf("CIS calibration, model 0, 2160 x %d captures, %d runs\n", kHeight, kRuns);
    // In memory the analysis's own work is measured; on the disk its image
    // files add the disk's time.
    for (const char* parent : {"/dev/shm", "/tmp"}) {
        if (!std::filesystem::is_directory(parent))
            continue;
        const Measure measure = Calibrate(parent);
        if (!measure.finished) {
            std::printf("%s: the calibration did not finish\n", parent);
            return 1;
        }
        std::printf("files in %-9s %d passes: capture %6.2f ms, analysis %6.2f ms per pass, analysis / capture %.3f\n",
                    parent, measure.passes, measure.capture, measure.analysis, measure.analysis / measure.capture);
        if (measure.analysis >= measure.capture)
            std::printf("  the analysis is slower than the capture\n");
    }
    return 0;
}
