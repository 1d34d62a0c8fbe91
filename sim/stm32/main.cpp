// stm32sim: a simulated STM32F1 boot loader on a pseudo-terminal.
//
//   stm32sim [--part 0x410] [--pace] [--bits-per-byte 11] [--rdp]
//            [--flash-file FILE] [--extended-erase] [--no-reopen-reset] [--boot-flash]
//            [--stuck-sram ADDRESS]
//
// Prints the slave device path on one line and serves until SIGINT, SIGTERM
// or the end of standard input. Lines on standard input play the fixture:
// "reset" resets the chip into the boot loader (a pseudo-terminal has no
// DTR/RTS to do it), "remove" takes the chip out, "insert" puts a new blank
// chip in (an ID of its own), "put-back" the one taken out. --stuck-sram
// gives the chip a defective SRAM cell: its RAM loader dies after GO.

#include "Bootloader.h"
#include "PtyServer.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

struct Settings {
    stm32sim::PartInfo part = stm32sim::MediumDensityPart();
    stm32sim::PtyServerOptions server;
    bool readProtected = false;
    std::string flashFile;
    std::optional<std::uint32_t> stuckSram;
};

[[noreturn]] void Usage(const std::string& error)
{
    std::cerr << "stm32sim: " << error << "\n"
              << "usage: stm32sim [--part PID] [--pace] [--bits-per-byte N] [--rdp] [--flash-file FILE]\n"
              << "                [--extended-erase] [--no-reopen-reset] [--boot-flash] [--stuck-sram ADDRESS]\n"
              << "parts:";
    for (const auto& part : stm32sim::KnownParts())
        std::cerr << " 0x" << std::hex << part.pid << std::dec;
    std::cerr << "\n";
    std::exit(2);
}

unsigned long Number(std::string_view option, const std::string& text)
{
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size())
        Usage("bad number for " + std::string(option) + ": " + text);
    return value;
}

Settings Parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--part") {
            const unsigned long pid = Number(arg, value());
            const auto part = pid <= 0xFFFF ? stm32sim::FindPart(static_cast<std::uint16_t>(pid)) : std::nullopt;
            if (!part)
                Usage("unknown part " + std::string(argv[i]));
            settings.part = *part;
        } else if (arg == "--pace") {
            settings.server.pace = true;
        } else if (arg == "--bits-per-byte") {
            const unsigned long bits = Number(arg, value());
            if (bits < 7 || bits > 13)
                Usage("--bits-per-byte takes 7 to 13");
            settings.server.bitsPerByte = static_cast<unsigned>(bits);
        } else if (arg == "--rdp") {
            settings.readProtected = true;
        } else if (arg == "--flash-file") {
            settings.flashFile = value();
        } else if (arg == "--extended-erase") {
            settings.part.extendedErase = true;
        } else if (arg == "--boot-flash") {
            settings.server.bootFromFlash = true;
        } else if (arg == "--stuck-sram") {
            settings.stuckSram = static_cast<std::uint32_t>(Number(arg, value()));
        } else if (arg == "--no-reopen-reset") {
            settings.server.resetOnReopen = false;
        } else {
            Usage("unknown argument " + std::string(arg));
        }
    }
    return settings;
}

stm32sim::Bootloader MakeChip(const Settings& settings)
{
    stm32sim::Bootloader chip(settings.part);
    if (!settings.flashFile.empty()) {
        std::ifstream file(settings.flashFile, std::ios::binary);
        if (!file)
            throw std::runtime_error("cannot open " + settings.flashFile);
        const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), {}};
        if (image.size() > settings.part.FlashBytes())
            throw std::runtime_error(settings.flashFile + " is larger than the flash ("
                                     + std::to_string(settings.part.FlashBytes()) + " bytes)");
        chip.Memory().Poke(stm32sim::kFlashBase, image);
    }
    if (settings.readProtected)
        chip.Memory().SetReadProtected(true);
    if (settings.stuckSram)
        chip.Memory().SetStuckSramByte(*settings.stuckSram);
    return chip;
}

// One line of standard input; removed keeps the chip taken out.
void Command(stm32sim::PtyServer& server, const std::string& command, std::optional<stm32sim::Bootloader>& removed)
{
    if (command == "reset") {
        server.Reset();
    } else if (command == "remove" && !removed) {
        server.TakeChipAway(true);
        removed = server.WithBootloader([](stm32sim::Bootloader& b) { return b; });
    } else if (command == "insert") {
        server.TakeChipAway(true);
        server.WithBootloader([](stm32sim::Bootloader& b) { b = stm32sim::Bootloader(b.Memory().Part()); });
        server.TakeChipAway(false);
        removed.reset();
    } else if (command == "put-back" && removed) {
        server.WithBootloader([&](stm32sim::Bootloader& b) { b = *removed; });
        server.TakeChipAway(false);
        removed.reset();
    } else {
        std::cerr << "stm32sim: not a command: " << command << " (reset, remove, insert, put-back)\n";
    }
}

// Serves stdin commands until a signal or the end of input.
void Wait(stm32sim::PtyServer& server, int signals)
{
    std::optional<stm32sim::Bootloader> removed;
    std::string line;
    for (;;) {
        pollfd fds[2]{{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & POLLIN)
            return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                return;
            line.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1))
                Command(server, line.substr(0, end), removed);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const Settings settings = Parse(argc, argv);
    // Signals are taken through a descriptor; the serving thread inherits the mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    const int signals = signalfd(-1, &mask, SFD_CLOEXEC);
    try {
        stm32sim::PtyServer server(MakeChip(settings), settings.server);
        server.Start();
        std::cout << server.SlavePath() << std::endl;
        Wait(server, signals);
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "stm32sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
