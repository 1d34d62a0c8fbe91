/*
 * Supports benchmarks that time a serial programmer. PutFlashImage loads an image into the
 * engine's buffer at the flash base. CountingPort wraps a termios port and tallies the bytes that
 * cross it and their estimated wire time. RunSeconds times an external program such as stm32flash.
 * The per-byte time comes from the last ApplyLineSettings call, so the line must be set before
 * Read and Write counts turn into seconds.
 */
#include "bench_support.h"

#include <algorithm>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace benchsupport {

void PutFlashImage(brimvo::EngineFields& engine, const std::vector<std::uint8_t>& image)
{
    constexpr std::uint32_t flashBase = 0x08000000;
    // Bytes past the image read 0xFF.
    engine.FirmwareImage.fill(0xFF);
    std::copy(image.begin(), image.end(), engine.FirmwareImage.begin());
    engine.ImageBase = flashBase;
    engine.ImageStart = flashBase;
    // ImageEnd is the inclusive last address: a 1024-byte image ends at 0x080003FF.
    engine.ImageEnd = flashBase + static_cast<std::uint32_t>(image.size()) - 1;
    engine.ImageLength = static_cast<std::int32_t>(image.size());
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

bool CountingPort::ApplyLineSettings(const brimvo::SerialLineSettings& s)
{
    // Frame length in bits is one start bit, the data bits, a parity bit unless parity is none,
    // and two stop bits or else one. 8N1 gives 10 bits, so 115200 baud takes about 86.8
    // microseconds a byte.
    const unsigned bits = 1u + s.ByteSize + (s.Parity == brimvo::SerialParity::None ? 0u : 1u)
                        + (s.StopBits == brimvo::SerialStopBits::Two ? 2u : 1u);
    secondsPerByte_ = double(bits) / s.BaudRate;
    return port_.ApplyLineSettings(s);
}

long CountingPort::Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs)
{
    const long n = port_.Read(buffer, max, timeoutMs);
    // Only positive counts are tallied, and bytes read before any recorded write belong to no
    // exchange.
    if (n > 0) {
        received += static_cast<std::uint64_t>(n);
        wireSeconds += double(n) * secondsPerByte_;
        if (recording && !conversation.empty())
            conversation.back().received += static_cast<std::size_t>(n);
    }
    return n;
}

bool CountingPort::Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs)
{
    // The bytes are counted before the write is attempted, so a failed write still adds to sent
    // and wireSeconds.
    sent += count;
    wireSeconds += double(count) * secondsPerByte_;
    if (recording)
        conversation.push_back({std::vector<std::uint8_t>(data, data + count), 0});
    return port_.Write(data, count, timeoutMs);
}

double RunSeconds(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // The clock starts before the spawn, so the figure includes process start-up; posix_spawnp
    // searches PATH for argv[0].
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return Seconds(std::chrono::steady_clock::now() - t0);
}

double ProgramWithStm32flash(const std::string& device, const std::string& file, std::uint32_t baud)
{
    return RunSeconds({"stm32flash", "-m", "8n1", "-b", std::to_string(baud), "-w", file, "-v", device});
}

}  // namespace benchsupport
