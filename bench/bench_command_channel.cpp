// Sends a 4 MiB DSP image and many bare requests through the command channel
// to the simulated machine, and the same frames through a bare blocking
// client, and prints how much longer the channel takes (1.0 = no overhead
// beyond the wire and the machine).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "command_channel.h"
#include "command_server.h"
#include "md5.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRounds = 9;
constexpr int kBareRequests = 2000;

double MedianMs(const std::function<void()>& once)
{
    std::vector<double> ms;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        once();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The simplest client that could send these frames: one blocking socket.
class BareClient {
public:
    explicit BareClient(int port) : m_Socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            std::perror("connect");
    }
    ~BareClient() { ::close(m_Socket); }

    bool Exchange(const Bytes& frame)
    {
        if (::send(m_Socket, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
            return false;
        ostrevan::REPLY_HEAD head;
        return ::recv(m_Socket, &head, sizeof head, MSG_WAITALL) == static_cast<ssize_t>(sizeof head)
               && head.header.length == 0;
    }

private:
    int m_Socket;
};

Bytes Frame(std::uint16_t code, const Bytes& payload)
{
    ostrevan::FRAME_HEADER header;
    header.code = code;
    header.length = static_cast<std::uint32_t>(payload.size());
    Bytes frame(sizeof header);
    std::memcpy(frame.data(), &header, sizeof header);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

}  // namespace

int main()
{
    machinesim::MachineState machine;
    machinesim::CommandServer server(machine, "127.0.0.1", 0);
    ostrevan::CCommandChannel channel;
    ostrevan::NETWORK_PARAMS params;
    params.ipAddress = "127.0.0.1";
    params.commandPort = server.Port();
    channel.SetParams(params);

    Bytes image(4 << 20);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    Bytes sealed(ostrevan::kMd5Size);
    ostrevan::Md5Digest(std::span<std::uint8_t, 16>(sealed.data(), 16), image.data(), image.size());
    sealed.insert(sealed.end(), image.begin(), image.end());
    const Bytes imageFrame = Frame(0x0922, sealed);
    const Bytes bareFrame = Frame(0x0313, {});

    bool ok = true;
    const double channelImage = MedianMs([&] { ok = ok && channel.SendDspImage(image) == 0; });
    const double channelBare = MedianMs([&] {
        for (int i = 0; i < kBareRequests; ++i)
            ok = ok && channel.LightCycle() == 0;
    });
    BareClient bare(server.Port());
    const double bareImage = MedianMs([&] { ok = ok && bare.Exchange(imageFrame); });
    const double bareRequests = MedianMs([&] {
        for (int i = 0; i < kBareRequests; ++i)
            ok = ok && bare.Exchange(bareFrame);
    });
    if (!ok) {
        std::fprintf(stderr, "a request failed\n");
        return 1;
    }
    std::printf("4 MiB DSP image: channel %.1f ms, bare client %.1f ms (digest precomputed): ratio %.2f\n",
                channelImage, bareImage, channelImage / bareImage);
    std::printf("%d bare requests: channel %.1f ms, bare client %.1f ms: ratio %.2f\n", kBareRequests,
                channelBare, bareRequests, channelBare / bareRequests);
    return 0;
}
