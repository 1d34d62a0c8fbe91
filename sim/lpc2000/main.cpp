// lpc2000sim: a simulated LPC2000 boot ROM in ISP mode on a pseudo-terminal.
//
//   lpc2000sim [--part LPC2129] [--flash-file FILE] [--no-reopen-reset]
//
// Prints the slave device path on one line and serves until SIGINT, SIGTERM
// or the end of standard input. A line "reset" on standard input resets the
// chip into its boot ROM; "dump FILE" writes the user flash to FILE.

#include "IspTarget.h"
#include "IspPtyServer.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// The default part comes from the same table that --part searches, and the optional is
// dereferenced without a check, so FindPart must know "LPC2129".
struct Settings {
    lpc2000sim::Part part = *lpc2000sim::FindPart("LPC2129");
    std::string flashFile;
    bool resetOnReopen = true;
};

[[noreturn]] void Usage(const std::string& error)
{
    std::cerr << "lpc2000sim: " << error << "\n"
              << "usage: lpc2000sim [--part NAME] [--flash-file FILE] [--no-reopen-reset]\nparts:";
    for (const auto& part : lpc2000sim::KnownParts())
        std::cerr << " " << part.name;
    std::cerr << "\n";
    std::exit(2);
}

Settings Parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // value() moves i past the value it returns, so the loop does not read that value again as
        // an argument; when the value is missing it exits through Usage, which never returns.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--part") {
            const auto part = lpc2000sim::FindPart(value());
            if (!part)
                Usage("unknown part " + std::string(argv[i]));
            settings.part = *part;
        } else if (arg == "--flash-file") {
            settings.flashFile = value();
        } else if (arg == "--no-reopen-reset") {
            settings.resetOnReopen = false;
        } else {
            Usage("unknown argument " + std::string(arg));
        }
    }
    return settings;
}

// The flash image is written from address 0; a shorter file leaves the rest of the user flash as
// the new target has it, and a longer one throws before anything is written.
lpc2000sim::IspTarget MakeChip(const Settings& settings)
{
    lpc2000sim::IspTarget chip(settings.part);
    if (!settings.flashFile.empty()) {
        std::ifstream file(settings.flashFile, std::ios::binary);
        if (!file)
            throw std::runtime_error("cannot open " + settings.flashFile);
        const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), {}};
        if (image.size() > settings.part.FlashBytes())
            throw std::runtime_error(settings.flashFile + " is larger than the user flash");
        chip.Poke(0, image);
    }
    return chip;
}

void RunCommand(lpc2000sim::IspPtyServer& server, const std::string& line)
{
    if (line == "reset") {
        server.Reset();
    } else if (line.rfind("dump ", 0) == 0) {
        const auto flash = server.WithTarget([](lpc2000sim::IspTarget& t) {
            return t.Peek(0, t.ChipPart().FlashBytes());
        });
        std::ofstream out(line.substr(5), std::ios::binary);
        out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
        std::cout << (out ? "dumped" : "dump failed") << std::endl;
    }
}

void Wait(lpc2000sim::IspPtyServer& server, int signals)
{
    std::string pending;
    for (;;) {
        // A timeout of -1 waits with no limit; a failing poll, such as one interrupted by a
        // signal, is simply retried.
        pollfd fds[2]{{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        // The signal descriptor is checked before standard input, so a SIGINT ends serving even
        // when input is waiting.
        if (fds[1].revents & POLLIN)
            return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            // End of input or a read error stops the simulator just as a signal does.
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(n));
            // Input can arrive in pieces, so bytes gather in pending and each complete line runs
            // on its own: after "reset\ndu" the reset runs and "du" waits for the rest of its
            // line.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                RunCommand(server, pending.substr(0, end));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const Settings settings = Parse(argc, argv);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    // With SIGPIPE ignored, a write to a closed peer returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Signals are blocked before signalfd so that SIGINT and SIGTERM are queued for the descriptor
    // and not acted on by default; threads created afterwards inherit this mask.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    const int signals = signalfd(-1, &mask, SFD_CLOEXEC);
    try {
        // Stop runs only on the normal path; an exception from MakeChip, Start or Wait is printed
        // and gives exit status 1.
        lpc2000sim::IspPtyServer server(MakeChip(settings), settings.resetOnReopen);
        server.Start();
        // std::endl flushes, so a process reading standard output gets the device path at once.
        std::cout << server.SlavePath() << std::endl;
        Wait(server, signals);
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "lpc2000sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
