// A dense 64 KiB image programmed through the RAM loader at a requested
// 921600 bit/s (the boot-loader part, which puts the loader into SRAM, runs
// at 230400) against stm32flash writing and verifying it at 115200, on the
// same simulated chip paced at the line's speed with the F1 flash times;
// and the job against its own limit, the wire time of its bytes plus the
// flash's times.

#include "bench_support.h"
#include "rscom.h"
#include "TickClock.h"

#include "Bootloader.h"
#include "ChipModelPort.h"
#include "PtyServer.h"
#include "Stm32F1Model.h"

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

struct RamLoaderRun {
    double seconds = -1;  // the whole mission, or negative when it failed
    double wireSeconds = 0;  // what crossed the line, at its speed and frame then
};

// The RAM-loader job of the image at a requested 921600 bit/s.
void PrepareJob(brimvo::rscom& engine, benchsupport::QuietHost& host, const std::string& portName, const Bytes& image)
{
    host.controls.cbUseRamIsp = true;
    engine.SetHost(&host);
    engine.PortName = portName;
    engine.Baud = 921600;
    benchsupport::PutFlashImage(engine, image);
}

// The whole mission: open, connect, erase, loader into SRAM, write, digest.
RamLoaderRun ProgramThroughRamLoader(const std::string& portName, const Bytes& image)
{
    benchsupport::QuietHost host;
    benchsupport::CountingPort port;
    brimvo::SystemTickClock clock;
    auto engine = std::make_unique<brimvo::rscom>(port, clock);
    PrepareJob(*engine, host, portName, image);
    RamLoaderRun run;
    const auto t0 = Clock::now();
    if (!engine->StartMission(brimvo::missions::StmProgram))
        return run;
    engine->RunPendingMission();
    if (host.outcome.Done())
        run.seconds = benchsupport::Seconds(Clock::now() - t0);
    run.wireSeconds = port.wireSeconds;
    return run;
}

// The same job on the instruction-level model running the kept loader
// image, in the model's own time: exact, with nothing of this machine's
// speed or of a pseudo-terminal in it.
RamLoaderRun OnTheModel(const Bytes& image)
{
    chipmodel::Stm32F1Model model(stm32sim::MediumDensityPart());
    chipmodel::ChipModelClock clock(model);
    chipmodel::ChipModelPort port(model);
    benchsupport::QuietHost host;
    auto engine = std::make_unique<brimvo::rscom>(port, clock);
    PrepareJob(*engine, host, "model", image);
    model.Reset(true);
    RamLoaderRun run;
    const std::uint64_t t0 = model.Now();
    if (!engine->StartMission(brimvo::missions::StmProgram))
        return run;
    engine->RunPendingMission();
    if (host.outcome.Done() && model.Read(kFlashBase, image.size()) == image)
        run.seconds = double(model.Now() - t0) / 1e9;
    run.wireSeconds = double(port.wireNs) / 1e9;
    return run;
}

// What the simulated flash itself spends: the mass erase and each
// programmed half-word (blank ones are skipped).
double FlashSeconds(const Bytes& image)
{
    std::size_t halfWords = 0;
    for (std::size_t at = 0; at < image.size(); at += 2)
        halfWords += image[at] != 0xFF || image[at + 1] != 0xFF;
    return benchsupport::Seconds(stm32sim::kMassEraseTime
                                 + stm32sim::kHalfWordProgramTime * static_cast<long>(halfWords));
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

    const RamLoaderRun ours = ProgramThroughRamLoader(device.substr(5), image);
    const bool oursWritten = written();
    server.WithBootloader([](stm32sim::Bootloader& b) { b.Memory().EraseAllPages(); });
    const std::string file = (dir / "dense.bin").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const double theirs = benchsupport::ProgramWithStm32flash(device, file, 115200);
    const bool theirsWritten = written();
    server.Stop();
    std::filesystem::remove_all(dir);

    if (ours.seconds < 0 || !oursWritten)
        return Fail("the RAM-loader job did not program the image");
    if (theirs < 0 || !theirsWritten)
        return Fail("stm32flash did not program the image");
    // The job's own limit: its bytes at their line's rate, one after the
    // other, plus the flash's own times.
    const RamLoaderRun model = OnTheModel(image);
    if (model.seconds < 0)
        return Fail("the RAM-loader job did not program the image on the model");
    std::printf("dense 64 KiB: RAM loader at 921600 %.2f s, stm32flash -w -v at 115200 %.2f s, "
                "stm32flash/RAM loader %.2f (aim: at least 5)\n",
                ours.seconds, theirs, theirs / ours.seconds);
    std::printf("%-38s %7s %7s %7s %7s %9s\n", "RAM-loader job against its limit (s)", "job", "wire", "flash",
                "limit", "job/limit");
    const auto row = [&](const char* where, const RamLoaderRun& run) {
        const double limit = run.wireSeconds + FlashSeconds(image);
        std::printf("%-38s %7.2f %7.2f %7.2f %7.2f %9.3f\n", where, run.seconds, run.wireSeconds,
                    FlashSeconds(image), limit, run.seconds / limit);
    };
    row("simulator over a pseudo-terminal", ours);
    row("kept image on the chip model", model);
    std::printf("(aim: job/limit at most 1.15; the limit is the job's bytes at their line's rate one after\n"
                " the other plus the flash's erase and programming times)\n");
    return 0;
}
