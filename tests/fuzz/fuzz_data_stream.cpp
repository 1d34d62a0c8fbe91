// The data channel's dispatcher on any byte stream from the machine: the
// input is pushed on a loopback data port and the connection dropped, so
// the dispatcher hands on every whole frame it finds (sliding over garbage)
// and throws away the rest before the channel connects again. The
// callbacks touch every byte they are given; serial-number images are
// unpacked as the frame unpacks them.

#include "data_channel.h"
#include "data_server.h"
#include "serial_image.h"
#include "station_folders.h"

#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace ostrevan;
using namespace std::chrono_literals;

volatile std::uint8_t g_Sink = 0;

void Touch(const std::uint8_t* bytes, std::size_t count)
{
    g_Sink = static_cast<std::uint8_t>(g_Sink + std::accumulate(bytes, bytes + count, 0u));
}

struct Station {
    Station()
    {
        // Error dumps go nowhere: ErrorData is a file, so no folder can be made.
        char pattern[] = "/tmp/fuzz-data-stream-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        base = pattern;
        if (std::FILE* file = std::fopen((base + "/ErrorData").c_str(), "w"))
            std::fclose(file);
        OverrideBaseFolder(base);

        NETWORK_PARAMS params;
        params.ipAddress = "127.0.0.1";
        params.dataPort = server.Port();
        channel.SetParams(params);
        channel.SetNetworkProbe([] { return true; });
        const auto payload = [](const std::uint8_t* bytes, std::size_t length) { Touch(bytes, length); };
        const auto image = [](int, const std::uint8_t* pixels, int width, int height, int, float) {
            Touch(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        };
        channel.SetNoteCallback(payload);
        channel.SetWaveCallback(payload);
        channel.SetWorkEndCallback(payload);
        channel.SetCisImageYCallback(image);
        channel.SetCisImageUCallback(image);
        channel.SetFullImageCallback(image);
        channel.SetSerialImageCallback(
            [](int, const std::uint8_t* pixels, std::size_t pixelBytes, int width, int height, int, float) {
                Touch(pixels, pixelBytes);
                const auto unpacked = UnpackSerialImage({pixels, pixelBytes}, static_cast<std::uint32_t>(width),
                                                        static_cast<std::uint32_t>(height));
                if (unpacked)
                    Touch(unpacked->pixels.data(), unpacked->pixels.size());
            });
        channel.Start();
        if (!server.WaitForConnections(1, 10s))
            std::abort();
    }
    ~Station()
    {
        channel.Stop();
        OverrideBaseFolder("");
        std::remove((base + "/ErrorData").c_str());
        ::rmdir(base.c_str());
    }

    std::string base;
    machinesim::DataServer server{"127.0.0.1", 0};
    CDataChannel channel;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Station station;
    const int connections = station.server.Connections();
    // Wait for the channel to be on the new connection before pushing.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!station.channel.IsConnected()) {
        if (std::chrono::steady_clock::now() > deadline)
            std::abort();
        std::this_thread::sleep_for(100us);
    }
    station.server.Push(machinesim::Bytes(data, data + size));
    station.server.DropConnection();
    // The channel connects again only once the dispatcher has been through
    // every byte of this input.
    if (!station.server.WaitForConnections(connections + 1, 10s))
        std::abort();
    return 0;
}
