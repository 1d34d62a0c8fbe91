#pragma once

// The counting machine's serial console: the machine's text written to a
// pseudo-terminal as its UART would send it. The console only talks; what
// the far end sends is never read.
//
// Unplugging closes the pseudo-terminal, which the far end sees as a
// hang-up; plugging in again makes a new one. Given a device folder, the
// console also appears there as a serial device while plugged in:
// <folder>/dev/<name> leads to the pseudo-terminal and
// <folder>/class/<name>/device lists it, as /dev and /sys/class/tty do for a
// real port.

#include <filesystem>
#include <string>
#include <string_view>

namespace machinesim {

struct ConsoleOptions {
    std::filesystem::path deviceFolder;  // empty: appear nowhere
    std::string deviceName = "ttySIM0";
};

class Console {
public:
    static constexpr std::string_view kPrompt = "RMB# ";

    explicit Console(ConsoleOptions options = {});
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Throws std::system_error when no pseudo-terminal can be had.
    void Plug();
    void Unplug();
    bool IsPlugged() const { return m_Master >= 0; }
    // Such as "/dev/pts/7"; empty while unplugged.
    const std::string& SlavePath() const { return m_SlavePath; }
    bool AppearsAsDevice() const { return !m_Options.deviceFolder.empty(); }
    // The folders to look for the device in, under the device folder.
    std::filesystem::path DeviceNodes() const { return m_Options.deviceFolder / "dev"; }
    std::filesystem::path DeviceClass() const { return m_Options.deviceFolder / "class"; }

    // False when unplugged, or when the far end took nothing for 2 s (the
    // rest is dropped, as on a wire).
    bool Send(std::string_view bytes);
    bool SendLine(std::string_view text);  // text, CR, LF
    bool SendPrompt();
    bool SendCursorUp();  // ESC [ A
    bool SendReset();  // NUL, as the UART gives out at power-on
    // Power-on: NUL, the start-up lines and a prompt.
    bool SendStartUp();

private:
    void Appear();
    void Disappear();

    ConsoleOptions m_Options;
    int m_Master = -1;
    std::string m_SlavePath;
};

}  // namespace machinesim
