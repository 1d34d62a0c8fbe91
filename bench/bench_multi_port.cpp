// Four fixtures at once against one alone: a dense 64 KiB image written and
// verified by one engine per port, each on a thread of its own, into
// simulated STM32 boot loaders on pseudo-terminals paced at 115200 bit/s
// with 11 bits a byte (8E1). Prints the four-port run's wall time against
// the one-port run's (the goal is at most 1.25: the ports must not wait for
// each other) and the CPU time each chip cost, the engine's own thread and
// the whole process (engines and simulators) apart. Then the same through
// brimvo-cli itself, one run given one port against one run given four (its
// ports' threads, lines and summary included), with the command line's own
// CPU time per chip.

#include "bench_support.h"
#include "rscom.h"

#include "Bootloader.h"
#include "PtyServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using benchsupport::PutFlashImage;
using benchsupport::QuietHost;
using benchsupport::Seconds;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBaud = 115200;
constexpr unsigned kBitsPerByte = 11;
constexpr std::size_t kImageSize = 64 * 1024;
constexpr std::size_t kMaxPorts = 4;

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ChipRun {
    bool ok = false;
    double engineCpu = 0;
};

// One fixture's job as the command line runs it: its own engine on its own
// port, connect, erase, write, verify.
ChipRun ProgramChip(const std::string& portName, const Bytes& image)
{
    const double cpu0 = ThreadCpuSeconds();
    QuietHost host;
    auto engine = std::make_unique<brimvo::rscom>();
    engine->SetHost(&host);
    engine->PortName = portName;
    engine->Controls.cbVerify = true;
    PutFlashImage(*engine, image);
    engine->LineSettings.Parity = brimvo::SerialParity::Even;
    ChipRun run;
    if (engine->Link().OpenPort(kBaud) == 0 && engine->BootLoader().StmConnect() == 0)
        run.ok = engine->Jobs().StmProgram() == 0;
    engine->Link().ClosePort();
    engine.reset();
    run.engineCpu = ThreadCpuSeconds() - cpu0;
    return run;
}

struct PortsRun {
    bool ok = true;
    double wall = 0;
    double engineCpu = 0;   // all ports' engine threads
    double processCpu = 0;  // the whole process meanwhile
};

PortsRun ProgramAtOnce(std::vector<std::unique_ptr<stm32sim::PtyServer>>& servers, std::size_t ports,
                       const Bytes& image)
{
    std::vector<ChipRun> runs(ports);
    std::vector<std::thread> threads;
    const double process0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < ports; ++i) {
        const std::string name = servers[i]->SlavePath().substr(5);
        threads.emplace_back([&runs, &image, i, name] { runs[i] = ProgramChip(name, image); });
    }
    for (std::thread& thread : threads)
        thread.join();
    PortsRun result;
    result.wall = Seconds(Clock::now() - t0);
    result.processCpu = ProcessCpuSeconds() - process0;
    for (std::size_t i = 0; i < ports; ++i) {
        const bool written = servers[i]->WithBootloader([&](stm32sim::Bootloader& b) {
            return b.Memory().Peek(0x08000000, image.size()) == image;
        });
        result.ok = result.ok && runs[i].ok && written;
        result.engineCpu += runs[i].engineCpu;
        // The next run finds erased chips.
        servers[i]->WithBootloader([](stm32sim::Bootloader& b) { b.Memory().EraseAllPages(); });
    }
    return result;
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct CliPortsRun {
    bool ok = false;
    double wall = 0;
    double cliCpu = 0;  // the command line's process
};

// brimvo-cli given the first ports of servers, writing and verifying the
// raw image file; its output goes nowhere.
CliPortsRun RunCliOn(std::vector<std::unique_ptr<stm32sim::PtyServer>>& servers, std::size_t ports,
                     const std::string& folder, const Bytes& image)
{
    std::vector<std::string> args = {BRIMVO_CLI, "--settings", folder + "/brimvoConfig.ini", "--lang", "en", "-q",
                                     "-b", std::to_string(kBaud)};
    for (std::size_t i = 0; i < ports; ++i) {
        args.push_back("-p");
        args.push_back(servers[i]->SlavePath());
    }
    for (const char* more : {"write", "", "--address", "0x08000000", "--verify"})
        args.emplace_back(more);
    args[args.size() - 4] = folder + "/app.bin";
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    CliPortsRun run;
    const double cpu0 = ChildrenCpuSeconds();
    const auto t0 = Clock::now();
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    run.wall = Seconds(Clock::now() - t0);
    run.cliCpu = ChildrenCpuSeconds() - cpu0;
    posix_spawn_file_actions_destroy(&actions);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (std::size_t i = 0; i < ports; ++i) {
        run.ok = run.ok && servers[i]->WithBootloader([&](stm32sim::Bootloader& b) {
            return b.Memory().Peek(0x08000000, image.size()) == image;
        });
        servers[i]->WithBootloader([](stm32sim::Bootloader& b) { b.Memory().EraseAllPages(); });
    }
    return run;
}

}  // namespace

int main()
{
    Bytes image(kImageSize);
    std::mt19937 random(1);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());

    stm32sim::PtyServerOptions options;
    options.pace = true;
    options.bitsPerByte = kBitsPerByte;
    std::vector<std::unique_ptr<stm32sim::PtyServer>> servers;
    for (std::size_t i = 0; i < kMaxPorts; ++i) {
        servers.push_back(std::make_unique<stm32sim::PtyServer>(stm32sim::Bootloader(), options));
        servers.back()->Start();
    }

    std::printf("64 KiB written and verified at %u bit/s, %u bits a byte, one engine and thread per port\n", kBaud,
                kBitsPerByte);
    const PortsRun one = ProgramAtOnce(servers, 1, image);
    const PortsRun four = ProgramAtOnce(servers, kMaxPorts, image);

    char folderName[] = "/tmp/bench_multi_port.XXXXXX";
    if (mkdtemp(folderName) == nullptr) {
        std::perror("bench_multi_port: mkdtemp");
        return 1;
    }
    const std::string folder = folderName;
    std::ofstream(folder + "/app.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::ofstream(folder + "/brimvoConfig.ini") << "[Comm]\n";
    const CliPortsRun cliOne = RunCliOn(servers, 1, folder, image);
    const CliPortsRun cliFour = RunCliOn(servers, kMaxPorts, folder, image);
    std::filesystem::remove_all(folder);
    for (auto& server : servers)
        server->Stop();
    if (!one.ok || !four.ok || !cliOne.ok || !cliFour.ok) {
        std::fprintf(stderr, "bench_multi_port: a chip was not programmed\n");
        return 1;
    }
    std::printf("%-7s %8s %18s %19s\n", "ports", "wall s", "engine CPU s/chip", "process CPU s/chip");
    std::printf("%-7d %8.2f %18.3f %19.3f\n", 1, one.wall, one.engineCpu, one.processCpu);
    std::printf("%-7zu %8.2f %18.3f %19.3f\n", kMaxPorts, four.wall, four.engineCpu / kMaxPorts,
                four.processCpu / kMaxPorts);
    std::printf("four ports' wall time / one port's: %.3f (goal at most 1.25)\n", four.wall / one.wall);
    std::printf("\nthrough brimvo-cli, one run given the ports\n");
    std::printf("%-7s %8s %22s\n", "ports", "wall s", "brimvo-cli CPU s/chip");
    std::printf("%-7d %8.2f %22.3f\n", 1, cliOne.wall, cliOne.cliCpu);
    std::printf("%-7zu %8.2f %22.3f\n", kMaxPorts, cliFour.wall, cliFour.cliCpu / kMaxPorts);
    std::printf("four ports' wall time / one port's: %.3f (goal at most 1.25)\n", cliFour.wall / cliOne.wall);
    return 0;
}
