// Pushes full-image frames through loopback from the simulated machine's
// data port into the data channel's dispatcher, each image carrying its
// sequence number and a CRC of its pixels, and the same stream into a plain
// socket reader; prints both rates, the ring's highest fill, the losses
// (which must be 0) and the channel's rate divided by the plain reader's.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "data_channel_bench.h"
#include "data_frames.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using machinesim::Bytes;

constexpr std::uint32_t kFrames = 1000;
constexpr std::uint32_t kWidth = 2160;
constexpr std::uint32_t kHeight = 360;
constexpr int kRounds = 3;

// CRC-32C with the processor's instruction: checking every frame must not be
// what limits the rate measured.
__attribute__((target("sse4.2"))) std::uint32_t Crc32c(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t crc = 0xFFFFFFFFu;
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + k, 8);
        crc = __builtin_ia32_crc32di(crc, word);
    }
    auto crc32 = static_cast<std::uint32_t>(crc);
    for (; k < size; ++k)
        crc32 = __builtin_ia32_crc32qi(crc32, bytes[k]);
    return ~crc32;
}

// Pixels: the sequence number, a CRC-32C of the rest, then the rest.
Bytes Stream()
{
    Bytes stream;
    Bytes pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::uint32_t n = 0; n < kFrames; ++n) {
        for (std::size_t k = 8; k < pixels.size(); k += 64)
            pixels[k] = static_cast<std::uint8_t>(n * 31 + k);
        std::memcpy(pixels.data(), &n, 4);
        const std::uint32_t crc = Crc32c(pixels.data() + 8, pixels.size() - 8);
        std::memcpy(pixels.data() + 4, &crc, 4);
        const Bytes frame = machinesim::DataFrame(ostrevan::data_frame::kFullImageA,
                                                  machinesim::ImagePayload(n % 200, kWidth, kHeight, 1.0f, pixels),
                                                  static_cast<std::uint16_t>(n));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

struct Result {
    double seconds = 0;
    std::uint32_t good = 0;
    std::uint32_t lost = 0;
    int highestFill = 0;
};

Result ThroughChannel(const Bytes& stream)
{
    machinesim::DataServer server("127.0.0.1", 0);
    ostrevan::CDataChannel channel;
    std::atomic<std::uint32_t> good{0};
    std::atomic<std::uint32_t> lost{0};
    std::uint32_t expected = 0;
    channel.SetFullImageCallback([&](int, const std::uint8_t* pixels, int width, int height, int, float) {
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::uint32_t n = 0;
        std::uint32_t crc = 0;
        std::memcpy(&n, pixels, 4);
        std::memcpy(&crc, pixels + 4, 4);
        const bool intact = crc == Crc32c(pixels + 8, size - 8);
        lost += n - expected + (intact ? 0 : 1);
        expected = n + 1;
        good += intact ? 1 : 0;
    });
    if (!benchsupport::StartOnLoopback(channel, server)) {
        std::printf("the data channel did not connect to the simulated machine\n");
        channel.Stop();
        return {0, 0, kFrames, 0};
    }
    const auto start = Clock::now();
    server.Push(stream);
    while (good + lost < kFrames && Clock::now() - start < 60s)
        std::this_thread::sleep_for(100us);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    channel.Stop();
    return {seconds, good, lost + (kFrames - good - lost), channel.GetCounters().highestRingFill};
}

// The simplest reader of the same stream: one blocking socket draining it.
double ThroughPlainReader(const Bytes& stream)
{
    machinesim::DataServer server("127.0.0.1", 0);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 0;
    server.WaitForConnections(1, 10s);
    std::thread pusher([&] { server.Push(stream); });
    std::vector<std::uint8_t> buffer(256 * 1024);
    std::size_t received = 0;
    const auto start = Clock::now();
    while (received < stream.size()) {
        const ssize_t got = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        received += static_cast<std::size_t>(got);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pusher.join();
    ::close(socket);
    return seconds;
}

}  // namespace

int main()
{
    const Bytes stream = Stream();
    const double megabytes = static_cast<double>(stream.size()) / 1e6;
    std::printf("%u full-image frames of %ux%u pixels, %.0f MB in all, %d rounds each\n", kFrames, kWidth, kHeight,
                megabytes, kRounds);
    double bestChannel = 1e9;
    double bestPlain = 1e9;
    std::uint32_t lost = 0;
    int highestFill = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Result result = ThroughChannel(stream);
        bestChannel = std::min(bestChannel, result.seconds);
        lost += result.lost;
        highestFill = std::max(highestFill, result.highestFill);
        bestPlain = std::min(bestPlain, ThroughPlainReader(stream));
    }
    const double channelRate = megabytes / bestChannel;
    const double plainRate = megabytes / bestPlain;
    std::printf("data channel:  %.0f MB/s (best of %d), frames lost or damaged %u, ring's highest fill %d bytes "
                "(%.1f %% of 64 MiB)\n",
                channelRate, kRounds, lost, highestFill,
                100.0 * highestFill / ostrevan::CDataChannel::kRingCapacity);
    std::printf("plain reader:  %.0f MB/s (best of %d)\n", plainRate, kRounds);
    std::printf("channel / plain reader: %.2f (goal at least 0.8; channel goal at least 590 MB/s)\n",
                channelRate / plainRate);
    return lost == 0 ? 0 : 1;
}
