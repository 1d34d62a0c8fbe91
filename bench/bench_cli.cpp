// A 64 KiB write with verification at 115200 bit/s into the simulated STM32
// boot loader, paced at the line's bit rate with 11 bits a byte (8E1), three
// ways in one run: the window's job (the engine's mission started as the
// window starts it, from the shared job preparation), brimvo-cli as a user
// runs it, and stm32flash (-w -v), two rounds each. Prints each way's better
// time and the command line's ratios against the other two.

#include "bench_support.h"

#include "JobPreparation.h"
#include "ProgramFile.h"
#include "rscom.h"

#include "Bootloader.h"
#include "PtyServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using benchsupport::QuietHost;
using benchsupport::RunSeconds;
using benchsupport::Seconds;

constexpr std::uint32_t kBaud = 115200;
constexpr std::size_t kImageSize = 64 * 1024;

// 64 KiB of random bytes at 0x08000000 as an Intel HEX file (srec_cat).
std::string MakeImage(const std::filesystem::path& folder)
{
    std::vector<char> bytes(kImageSize);
    std::mt19937 random(54);
    for (char& b : bytes)
        b = static_cast<char>(random());
    const auto bin = folder / "image.bin";
    std::ofstream(bin, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto hex = folder / "image.hex";
    const std::string command =
        "srec_cat " + bin.string() + " -binary -offset 0x08000000 -o " + hex.string() + " -intel";
    if (std::system(command.c_str()) != 0)
        return {};
    return hex.string();
}

// The window's job: the image loaded and the job prepared as the window's
// button does, the mission run on the engine's thread.
double WindowJob(const std::string& port, const std::string& hex)
{
    QuietHost host;
    brimvo::MainFormSettings form;
    form.cbVerify = 1;
    host.controls = brimvo::EngineControlsOf(form, {}, std::string(brimvo::DefaultWriteEnableSuffix), 1);
    auto engine = std::make_unique<brimvo::rscom>();
    engine->SetHost(&host);
    engine->PortName = port;
    engine->StartThread();
    brimvo::JobInputs inputs;
    inputs.BaudText = std::to_string(kBaud);
    inputs.OptionBytes = brimvo::SplitOptionBytes(form.STMOptionBytes);
    const auto t0 = Clock::now();
    engine->FirmwareImage.fill(0xFF);
    if (brimvo::LoadProgramImage(*engine, hex, brimvo::DefaultBaseCandidates) <= 0)
        return -1;
    brimvo::PrepareJob(*engine, brimvo::jobs::Stm32Program, inputs);
    if (!engine->StartMission(brimvo::jobs::Stm32Program.mission) || !engine->WaitUntilIdle(std::chrono::minutes(5)))
        return -1;
    const double seconds = Seconds(Clock::now() - t0);
    return host.outcome.Done() ? seconds : -1;
}

}  // namespace

int main()
{
    const auto folder = std::filesystem::temp_directory_path() / ("bench_cli." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string hex = MakeImage(folder);
    stm32sim::PtyServerOptions paced;
    paced.pace = true;
    paced.bitsPerByte = 11;
    stm32sim::PtyServer server(stm32sim::Bootloader(), paced);
    server.Start();
    const std::string device = server.SlavePath();

    // Two rounds, each way's better one kept: a busy machine slows single runs.
    double window = -1, cli = -1, stm32flash = -1;
    const auto keep = [](double& best, double seconds) {
        if (seconds > 0 && (best < 0 || seconds < best))
            best = seconds;
    };
    for (int round = 0; round < 2 && !hex.empty(); ++round) {
        // Which of the two goes first changes from round to round: the job
        // that follows another on the same chip was seen to take longer.
        const auto windowRun = [&] { keep(window, WindowJob(device.substr(5), hex)); };
        const auto cliRun = [&] {
            keep(cli, RunSeconds({BRIMVO_CLI, "-q", "-p", device, "--settings", (folder / "none.ini").string(),
                                  "--lang", "en", "-b", std::to_string(kBaud), "write", hex, "--verify"}));
        };
        if (round % 2 == 0) {
            windowRun();
            cliRun();
        } else {
            cliRun();
            windowRun();
        }
        keep(stm32flash, benchsupport::ProgramWithStm32flash(device, hex, kBaud));
    }
    server.Stop();
    std::filesystem::remove_all(folder);

    std::printf("64 KiB write + verify at %u bit/s, 11 bits a byte, on the simulated chip\n", kBaud);
    std::printf("  window's job   %7.2f s\n", window);
    std::printf("  brimvo-cli     %7.2f s\n", cli);
    std::printf("  stm32flash     %7.2f s\n", stm32flash);
    if (window <= 0 || cli <= 0 || stm32flash <= 0) {
        std::printf("a run failed\n");
        return 1;
    }
    std::printf("  brimvo-cli / window's job: %.3f\n", cli / window);
    std::printf("  brimvo-cli / stm32flash:   %.3f\n", cli / stm32flash);
    return 0;
}
