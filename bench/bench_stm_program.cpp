// Programs a dense and a sparse 64 KiB image with verification into the
// simulated STM32 boot loader, paced at 115200 bit/s with 11 bits a byte
// (8E1), and the same images with stm32flash (-w -v) in the same run. For
// each image it prints our time, our time against the wire time of the bytes
// we sent and received, and our time against stm32flash's.
//
// The simulator itself takes a little time for each exchange beyond the
// wire (a thread wakes, a pseudo-terminal passes the bytes on). To tell that
// apart from the engine's own cost, the job's exact conversation is replayed
// by a bare client (write, then read the bytes the engine got) against the
// same simulator: the engine's overhead is its time over the replay's.

#include "bench_support.h"
#include "rscom.h"
#include "TermiosSerialPort.h"

#include "Bootloader.h"
#include "PtyServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <poll.h>
#include <random>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using benchsupport::CountingPort;
using benchsupport::Exchange;
using benchsupport::PutFlashImage;
using benchsupport::QuietHost;
using benchsupport::Seconds;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBaud = 115200;
constexpr unsigned kBitsPerByte = 11;
constexpr std::size_t kImageSize = 64 * 1024;
constexpr std::size_t kBlock = 64;

double WireSeconds(std::uint64_t bytes)
{
    return double(bytes) * kBitsPerByte / kBaud;
}

struct OurRun {
    bool ok = false;
    double total = 0;  // open, connect, erase, write, verify, close
    double job = 0;    // from the end of the connect
    std::uint64_t totalBytes = 0;
    std::uint64_t jobBytes = 0;
    std::vector<Exchange> conversation;  // of the job
};

OurRun ProgramWithEngine(const std::string& portName, const Bytes& image)
{
    CountingPort port;
    brimvo::SystemTickClock clock;
    QuietHost host;
    auto engine = std::make_unique<brimvo::rscom>(port, clock);
    engine->SetHost(&host);
    engine->PortName = portName;
    engine->Controls.cbVerify = true;
    PutFlashImage(*engine, image);
    engine->LineSettings.Parity = brimvo::SerialParity::Even;

    OurRun run;
    const auto t0 = Clock::now();
    if (engine->Link().OpenPort(kBaud) != 0 || engine->BootLoader().StmConnect() != 0)
        return run;
    const auto t1 = Clock::now();
    const std::uint64_t connectBytes = port.sent + port.received;
    port.recording = true;
    const int result = engine->Jobs().StmProgram();
    const auto t2 = Clock::now();
    engine->Link().ClosePort();
    run.ok = result == 0;
    run.total = Seconds(t2 - t0);
    run.job = Seconds(t2 - t1);
    run.totalBytes = port.sent + port.received;
    run.jobBytes = run.totalBytes - connectBytes;
    run.conversation.swap(port.conversation);
    return run;
}

bool ReadCount(int fd, std::size_t count)
{
    std::uint8_t buffer[512];
    while (count > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1)
            return false;
        const ssize_t n = read(fd, buffer, std::min(count, sizeof buffer));
        if (n <= 0)
            return false;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Seconds the bare client took for the conversation after its own
// synchronisation, or a negative figure when the chip answered otherwise.
double Replay(const std::string& device, const std::vector<Exchange>& conversation)
{
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
    const std::uint8_t sync = 0x7F;
    bool ok = write(fd, &sync, 1) == 1 && ReadCount(fd, 1);
    const auto t0 = Clock::now();
    for (const Exchange& exchange : conversation) {
        if (!ok)
            break;
        ok = write(fd, exchange.sent.data(), exchange.sent.size()) == static_cast<ssize_t>(exchange.sent.size())
             && ReadCount(fd, exchange.received);
    }
    const double seconds = Seconds(Clock::now() - t0);
    close(fd);
    return ok ? seconds : -1;
}

// What the chip itself spends: the mass erase and 52 us a programmed half-word.
double ChipWorkSeconds(const Bytes& image)
{
    std::size_t blocks = 0;
    for (std::size_t at = 0; at < image.size(); at += kBlock)
        blocks += std::any_of(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + kBlock),
                              [](std::uint8_t b) { return b != 0xFF; });
    const auto work = stm32sim::kMassEraseTime + stm32sim::kHalfWordProgramTime * static_cast<long>(blocks * kBlock / 2);
    return Seconds(work);
}

Bytes DenseImage()
{
    std::mt19937 random(1);
    Bytes image(kImageSize);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());
    return image;
}

// A quarter of the 64-byte blocks hold code, spread over the 64 KiB.
Bytes SparseImage()
{
    const Bytes dense = DenseImage();
    Bytes image(kImageSize, 0xFF);
    std::vector<std::size_t> blocks(kImageSize / kBlock);
    std::iota(blocks.begin(), blocks.end(), 0);
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(2));
    blocks.resize(blocks.size() / 4);
    for (const std::size_t block : blocks)
        std::copy_n(dense.begin() + static_cast<long>(block * kBlock), kBlock, image.begin() + static_cast<long>(block * kBlock));
    return image;
}

int Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_stm_program: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/bench-stm-program-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return Fail("cannot create a temporary directory");
    const std::filesystem::path dir = pattern;

    stm32sim::PtyServerOptions options;
    options.pace = true;
    options.bitsPerByte = kBitsPerByte;
    stm32sim::PtyServer server(stm32sim::Bootloader(), options);
    server.Start();
    const std::string device = server.SlavePath();

    std::printf("64 KiB images written and verified at %u bit/s, %u bits a byte (times in s)\n", kBaud, kBitsPerByte);
    std::printf("%-7s %7s %7s %9s  %7s %7s %10s  %10s %10s\n", "image", "ours", "wire", "ours/wire", "job",
                "replay", "job/replay", "stm32flash", "ours/s32f");
    int status = 0;
    const struct {
        const char* name;
        Bytes image;
    } images[] = {{"dense", DenseImage()}, {"sparse", SparseImage()}};
    for (const auto& [name, image] : images) {
        const OurRun ours = ProgramWithEngine(device.substr(5), image);
        const bool written = server.WithBootloader([&](stm32sim::Bootloader& b) {
            return b.Memory().Peek(0x08000000, image.size()) == image;
        });
        const double replay = Replay(device, ours.conversation);
        const std::string file = (dir / (std::string(name) + ".bin")).string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        const double theirs = benchsupport::ProgramWithStm32flash(device, file, kBaud);
        if (!ours.ok || !written) {
            status = Fail(std::string(name) + ": the engine did not program the image");
            continue;
        }
        if (replay < 0 || theirs < 0) {
            status = Fail(std::string(name) + (replay < 0 ? ": the replay failed" : ": stm32flash failed"));
            continue;
        }
        const double wire = WireSeconds(ours.totalBytes);
        std::printf("%-7s %7.2f %7.2f %9.3f  %7.2f %7.2f %10.3f  %10.2f %10.3f\n", name, ours.total, wire,
                    ours.total / wire, ours.job, replay, ours.job / replay, theirs, ours.total / theirs);
        std::printf("%-7s bytes sent and received %llu (job %llu, its wire %.2f s, chip's own work %.2f s)\n", "",
                    static_cast<unsigned long long>(ours.totalBytes), static_cast<unsigned long long>(ours.jobBytes),
                    WireSeconds(ours.jobBytes), ChipWorkSeconds(image));
    }
    server.Stop();
    std::filesystem::remove_all(dir);
    return status;
}
