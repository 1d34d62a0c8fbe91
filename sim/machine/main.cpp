// machinesim: the simulated counting machine.
//
//   machinesim [--device-folder DIR] [--device-name NAME]
//
// Prints where its servers are, one line each ("console /dev/pts/7"), and
// serves until SIGINT, SIGTERM or the end of standard input. Each line read
// from standard input goes out on the console as a line of the machine's
// text, except "unplug" and "plug", which take the console away and bring
// it back.

#include "console.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Usage(const std::string& error)
{
    std::cerr << "machinesim: " << error << "\n"
              << "usage: machinesim [--device-folder DIR] [--device-name NAME]\n";
    std::exit(2);
}

machinesim::ConsoleOptions Parse(int argc, char** argv)
{
    machinesim::ConsoleOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc)
            Usage(std::string(arg) + " needs a value");
        if (arg == "--device-folder")
            options.deviceFolder = argv[++i];
        else if (arg == "--device-name")
            options.deviceName = argv[++i];
        else
            Usage("unknown option " + std::string(arg));
    }
    return options;
}

void PrintConsole(const machinesim::Console& console)
{
    std::cout << "console " << console.SlavePath();
    if (console.AppearsAsDevice())
        std::cout << " (devices " << console.DeviceNodes().string() << ", class " << console.DeviceClass().string()
                  << ")";
    std::cout << std::endl;
}

void IgnoreSignal(int) {}

}  // namespace

int main(int argc, char** argv)
{
    const machinesim::ConsoleOptions options = Parse(argc, argv);
    // Without SA_RESTART a signal ends the wait for input, so the console
    // is unplugged on the way out.
    struct sigaction stop{};
    stop.sa_handler = IgnoreSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    machinesim::Console console(options);
    try {
        console.Plug();
    } catch (const std::exception& error) {
        std::cerr << "machinesim: " << error.what() << "\n";
        return 1;
    }
    PrintConsole(console);
    console.SendStartUp();

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "unplug") {
            console.Unplug();
        } else if (line == "plug") {
            console.Plug();
            PrintConsole(console);
            console.SendStartUp();
        } else {
            console.SendLine(line);
            console.SendPrompt();
        }
    }
    return 0;
}
