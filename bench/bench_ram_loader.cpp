// A dense 64 KiB image programmed through the RAM loader at a requested
// 921600 bit/s (the boot-loader part, which puts the loader into SRAM, runs
// at 230400) against stm32flash writing and verifying it at 115200, on the
// same simulated chip paced at the line's speed with the F1 flash times.

#include "bench_support.h"
#include "rscom.h"

#include "Bootloader.h"
#include "PtyServer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::size_t kImageSize = 64 * 1024;

// Seconds the whole mission took (open, connect, erase, loader, write,
// digest), or a negative figure when it failed.
double ProgramThroughRamLoader(const std::string& portName, const Bytes& image)
{
    benchsupport::QuietHost host;
    host.controls.cbUseRamIsp = true;
    auto engine = std::make_unique<brimvo::rscom>();
    engine->SetHost(&host);
    engine->PortName = portName;
    engine->Baud = 921600;
    engine->FirmwareImage.fill(0xFF);
    std::copy(image.begin(), image.end(), engine->FirmwareImage.begin());
    engine->ImageBase = kFlashBase;
    engine->ImageStart = kFlashBase;
    engine->ImageEnd = kFlashBase + static_cast<std::uint32_t>(image.size()) - 1;
    engine->ImageLength = static_cast<std::int32_t>(image.size());
    engine->StartThread();
    const auto t0 = Clock::now();
    if (!engine->StartMission(brimvo::missions::StmProgram) || !engine->WaitUntilIdle(std::chrono::minutes(5)))
        return -1;
    const double seconds = benchsupport::Seconds(Clock::now() - t0);
    return host.last.find("一切正常") != std::string::npos ? seconds : -1;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "bench_ram_loader: %s\n", what);
    return 1;
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/bench-ram-loader-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return Fail("cannot create a temporary directory");
    const std::filesystem::path dir = pattern;

    stm32sim::PtyServerOptions options;
    options.pace = true;
    options.bitsPerByte = 11;  // the boot loader's 8E1
    stm32sim::PtyServer server(stm32sim::Bootloader(), options);
    server.Start();
    const std::string device = server.SlavePath();

    Bytes image(kImageSize);
    std::mt19937 random(1);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());
    auto written = [&] {
        return server.WithBootloader(
            [&](stm32sim::Bootloader& b) { return b.Memory().Peek(kFlashBase, image.size()) == image; });
    };

    const double ours = ProgramThroughRamLoader(device.substr(5), image);
    const bool oursWritten = written();
    server.WithBootloader([](stm32sim::Bootloader& b) { b.Memory().EraseAllPages(); });
    const std::string file = (dir / "dense.bin").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const double theirs = benchsupport::ProgramWithStm32flash(device, file, 115200);
    const bool theirsWritten = written();
    server.Stop();
    std::filesystem::remove_all(dir);

    if (ours < 0 || !oursWritten)
        return Fail("the RAM-loader job did not program the image");
    if (theirs < 0 || !theirsWritten)
        return Fail("stm32flash did not program the image");
    std::printf("dense 64 KiB: RAM loader at 921600 %.2f s, stm32flash -w -v at 115200 %.2f s, "
                "stm32flash/RAM loader %.2f (aim: at least 5)\n",
                ours, theirs, theirs / ours);
    return 0;
}
