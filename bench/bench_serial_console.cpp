// Sends console text from the simulated machine through a pseudo-terminal
// (which passes bytes on far faster than a UART) into the link object's
// serial console, and prints how long the console took to hand every line to
// the line callback against the wire time of the same bytes at 115200 8N1.
// A ratio below 1 means the console keeps up with the machine's UART.

#include "console.h"
#include "machine_link.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWireBytesPerSecond = 115200.0 / 10.0;
constexpr int kLines = 4000;

class LineCounter {
public:
    void Line()
    {
        std::lock_guard lock(m_Mutex);
        ++m_Lines;
        m_Changed.notify_all();
    }
    bool WaitFor(int lines)
    {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_Lines >= lines; });
    }
    int Lines()
    {
        std::lock_guard lock(m_Mutex);
        return m_Lines;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Lines = 0;
};

}  // namespace

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-console-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::filesystem::path folder = pattern;
    int status = 0;
    {
        machinesim::Console console({folder, "ttySIM0"});
        console.Plug();
        ostrevan::CMachineLink link({console.DeviceNodes(), console.DeviceClass()});
        LineCounter counter;
        std::mutex stateMutex;
        std::condition_variable opened;
        bool open = false;
        link.SetLineCallback([&](std::string) { counter.Line(); });
        link.SetSerialStateCallback([&](bool isOpen) {
            std::lock_guard lock(stateMutex);
            open = open || isOpen;
            opened.notify_all();
        });
        link.OpenSerialPort("ttySIM0");
        {
            std::unique_lock lock(stateMutex);
            opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
        }

        // 78 characters and CR LF: 80 bytes a line, whole groups of 16.
        std::string text;
        for (int i = 0; i < kLines; ++i) {
            char line[81];
            std::snprintf(line, sizeof line, "%06d %-71.71s\r\n", i, "Note 100 CNY serial ABC1234567 thickness ok magnetic ok infrared ok uv");
            text += line;
        }
        const auto start = Clock::now();
        console.Send(text);
        const bool all = counter.WaitFor(kLines);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double wire = static_cast<double>(text.size()) / kWireBytesPerSecond;
        std::printf("console lines: %d of %d (%zu bytes) in %.3f s; wire time at 115200 8N1: %.3f s\n",
                    counter.Lines(), kLines, text.size(), seconds, wire);
        std::printf("console time / wire time: %.4f\n", seconds / wire);
        status = all ? 0 : 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
