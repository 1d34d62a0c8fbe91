// The command channel's reply reading on any reply of the machine. The
// first input byte chooses the request; a peer on a loopback port answers
// it with the rest of the input and ends the connection. (A capture's
// parameter upload is answered with a bare good reply first.)

#include "command_channel.h"
#include "loopback_listener.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace ostrevan;

// Listens on a loopback port with its own thread and answers one connection at a time. It reads
// requests and replies with whatever SetReply last stored.
class ReplyPeer {
public:
    // m_Port is declared before m_Listener, so it is already zero when ListenOnLoopback receives
    // it.
    ReplyPeer() : m_Listener(machinesim::ListenOnLoopback("127.0.0.1", m_Port))
    {
        if (m_Listener < 0)
            __builtin_trap();
        m_Thread = std::thread([this] { Serve(); });
    }
    ~ReplyPeer()
    {
        // Serve checks the flag after every 50 ms poll, so join waits at most one poll plus any
        // connection still being answered.
        m_Stop = true;
        m_Thread.join();
        ::close(m_Listener);
    }
    int Port() const { return m_Port; }
    void SetReply(const std::uint8_t* data, std::size_t size)
    {
        std::lock_guard lock(m_Lock);
        m_Reply.assign(data, data + size);
    }

private:
    // recv may return fewer bytes than asked, so it loops. It gives up with false on close or
    // error, where recv returns 0 or less.
    static bool ReadExactly(int socket, std::uint8_t* bytes, std::size_t count)
    {
        while (count > 0) {
            const ssize_t got = ::recv(socket, bytes, count, 0);
            if (got <= 0)
                return false;
            bytes += got;
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }
    static void WriteAll(int socket, const std::uint8_t* bytes, std::size_t count)
    {
        while (count > 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would end the fuzzer.
            const ssize_t put = ::send(socket, bytes, count, MSG_NOSIGNAL);
            if (put <= 0)
                return;
            bytes += put;
            count -= static_cast<std::size_t>(put);
        }
    }

    void Serve()
    {
        while (!m_Stop) {
            pollfd wait{m_Listener, POLLIN, 0};
            if (::poll(&wait, 1, 50) != 1)
                continue;
            const int socket = ::accept(m_Listener, nullptr, nullptr);
            if (socket < 0)
                continue;
            Answer(socket);
            ::close(socket);
        }
    }

    // Requests up to the first one that takes the fuzz reply, then waits
    // for the channel to close its end.
    void Answer(int socket)
    {
        // Each request is a fixed header followed by header.length payload bytes, read whole
        // before any answer.
        std::vector<std::uint8_t> request(sizeof(FRAME_HEADER));
        while (ReadExactly(socket, request.data(), sizeof(FRAME_HEADER))) {
            FRAME_HEADER header;
            std::memcpy(&header, request.data(), sizeof header);
            std::vector<std::uint8_t> payload(header.length);
            if (!ReadExactly(socket, payload.data(), payload.size()))
                return;
            // A capture carrying parameters first gets a bare good reply with the same code, and
            // the loop reads the next request. That request gets the fuzz reply.
            if (header.code == command::kCaptureCisImage && header.length > 0) {
                REPLY_HEAD good;
                good.header.code = header.code;
                WriteAll(socket, reinterpret_cast<const std::uint8_t*>(&good), sizeof good);
                continue;
            }
            {
                // The lock keeps SetReply on the fuzzing thread from changing the reply while it
                // is being written.
                std::lock_guard lock(m_Lock);
                WriteAll(socket, m_Reply.data(), m_Reply.size());
            }
            ::shutdown(socket, SHUT_WR);
            std::uint8_t rest[256];
            while (::recv(socket, rest, sizeof rest, 0) > 0) {
            }
            return;
        }
    }

    int m_Port = 0;
    int m_Listener = -1;
    std::atomic<bool> m_Stop{false};
    std::mutex m_Lock;
    std::vector<std::uint8_t> m_Reply;
    std::thread m_Thread;
};

void Ask(CCommandChannel& channel, std::uint8_t choice)
{
    // The low four bits pick one of 16 requests, with 15 falling to the default. For a capture,
    // the high four bits give its first argument, 0 to 15.
    switch (choice % 16) {
    case 0: {
        std::string text;
        channel.ReadSerialNumber(text);
        break;
    }
    case 1: {
        CIS_PARAMETERS block;
        channel.ReadCisParameters(block);
        break;
    }
    case 2: {
        // The buffer is static, so the 256 KiB buffer is made once rather than on each input.
        static std::vector<std::uint8_t> image(0x40000);
        std::size_t size = 0;
        channel.CaptureCisImage(choice / 16, CIS_PARAMETERS{}, image, size);
        break;
    }
    case 3: {
        NET_SETTINGS settings;
        channel.ReadNetSettings(settings);
        break;
    }
    case 4: {
        MACHINE_SETTINGS block;
        channel.ReadSettingsBlock(block);
        break;
    }
    case 5:
        channel.WriteSettingsBlock(MACHINE_SETTINGS{});
        break;
    case 6: {
        std::vector<std::string> list;
        int count = 0;
        channel.ReadBlacklist(list, count);
        break;
    }
    case 7: {
        std::uint32_t state = 0;
        std::array<std::uint8_t, 3> bytes{};
        channel.QueryArmUpgrade(state, bytes);
        break;
    }
    case 8: {
        static std::vector<std::uint8_t> block(kVersionBlockSize);
        std::size_t size = 0;
        channel.ReadVersionBlock(block, size);
        break;
    }
    case 9: {
        std::array<std::uint32_t, kUpgradeVersionWords> versions{};
        channel.UpgradeHandshake(versions);
        break;
    }
    case 10: {
        MACHINE_STATE state;
        channel.ReadMachineState(state);
        break;
    }
    case 11: {
        std::array<std::uint32_t, kTapeLearningWords> words{};
        channel.TapeLearning(words);
        break;
    }
    case 12: {
        std::array<std::uint8_t, kAdaptiveLearningSize> out{};
        channel.AdaptiveLearning(out);
        break;
    }
    case 13: {
        DEVICE_STATUS status;
        channel.ReadDeviceStatus(status);
        break;
    }
    case 14: {
        const std::uint8_t image[64] = {1, 2, 3};
        channel.SendDspImage(image);
        break;
    }
    default:
        channel.SetMachineTime(2026, 12, 14, 23, 5, 0);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Peer and channel are built once and serve every input. The channel connects again for each
    // request after the close below.
    static ReplyPeer peer;
    static CCommandChannel channel;
    // Configuration runs once: the channel points at the peer's port, and its network probe always
    // answers yes.
    static const bool configured = [] {
        NETWORK_PARAMS params;
        params.ipAddress = "127.0.0.1";
        params.commandPort = peer.Port();
        channel.SetParams(params);
        channel.SetNetworkProbe([] { return true; });
        return true;
    }();
    (void)configured;
    // Empty input is skipped because the first byte is needed to choose the request.
    if (size == 0)
        return 0;
    // The reply is stored before asking, so the peer answers this input's request with the rest of
    // the bytes.
    peer.SetReply(data + 1, size - 1);
    Ask(channel, data[0]);
    // Closing after each input ends the peer's drain and makes the next input start on a fresh
    // connection.
    channel.CloseConnection();
    return 0;
}
