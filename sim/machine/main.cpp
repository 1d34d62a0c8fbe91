// machinesim: the simulated counting machine.
//
//   machinesim [--device-folder DIR] [--device-name NAME]
//              [--address 127.0.0.1] [--command-port 2001] [--data-port 2049]
//
// Prints where its servers are, one line each ("console /dev/pts/7",
// "command 127.0.0.1:2001", "data 127.0.0.1:2049"; port 0 takes a free
// one), and serves until SIGINT, SIGTERM or the end of standard input. Each
// line read from standard input goes out on the console as a line of the
// machine's text, except these commands:
//   unplug, plug   take the console away and bring it back
//   batch          pushes a batch of ten notes on the data port
//   notes N        pushes a running batch of N notes with waves and images
//   typein N       pushes a type-in batch of N notes (from note 1)
//   learn MS       answers learning requests after MS ms ("never": not
//                  within the station's time-out)
//   stop, start    close both network ports (dropping the station) and open
//                  them again on the same ports
//   sn TEXT        the serial number the machine answers with; "sn" alone
//                  makes it answer without one
//   paper in, paper out  white paper on the CIS sensors' note path, or none
//   dark SIDE THIRD [N]  from now on one third of a CIS sensor gives no
//                  signal (SIDE Y or U, THIRD first, middle or last): it
//                  reads 0 but for N stray pixels of 1; "dark off" mends it

#include "command_server.h"
#include "console.h"
#include "data_frames.h"
#include "data_server.h"
#include "machine_state.h"
#include "note_batches.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    machinesim::ConsoleOptions console;
    std::string address = "127.0.0.1";  // the command port listens on loopback only
    int commandPort = 2001;
    int dataPort = 2049;
};

[[noreturn]] void Usage(const std::string& error)
{
    std::cerr << "machinesim: " << error << "\n"
              << "usage: machinesim [--device-folder DIR] [--device-name NAME] [--address 127.0.0.1]"
                 " [--command-port 2001] [--data-port 2049]\n";
    std::exit(2);
}

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc)
            Usage(std::string(arg) + " needs a value");
        if (arg == "--device-folder")
            options.console.deviceFolder = argv[++i];
        else if (arg == "--device-name")
            options.console.deviceName = argv[++i];
        else if (arg == "--address")
            options.address = argv[++i];
        else if (arg == "--command-port")
            options.commandPort = std::atoi(argv[++i]);
        else if (arg == "--data-port")
            options.dataPort = std::atoi(argv[++i]);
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

pthread_t g_MainThread;

// A stop signal may land on any of the servers' threads; it is passed on to
// the main thread, whose wait for input it must end.
void PassSignalToMain(int signal)
{
    if (!pthread_equal(pthread_self(), g_MainThread))
        pthread_kill(g_MainThread, signal);
}

// "Y last 5", "U first", or "off"; false (and nothing changed) for
// anything else.
bool ParseDarkThird(const std::string& text, machinesim::DarkThird& dark)
{
    std::istringstream stream(text);
    const std::vector<std::string> words{std::istream_iterator<std::string>(stream),
                                         std::istream_iterator<std::string>()};
    if (words == std::vector<std::string>{"off"}) {
        dark = {};
        return true;
    }
    if (words.size() < 2 || words.size() > 3 || (words[0] != "Y" && words[0] != "U"))
        return false;
    const std::array<std::string, 3> thirds = {"first", "middle", "last"};
    const auto third = std::find(thirds.begin(), thirds.end(), words[1]);
    if (third == thirds.end())
        return false;
    constexpr int kMostStrayPixels = 100000;
    int stray = 0;
    if (words.size() == 3) {
        const auto [end, error] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), stray);
        if (error != std::errc{} || end != words[2].data() + words[2].size() || stray < 0 || stray > kMostStrayPixels)
            return false;
    }
    dark = {words[0] == "Y" ? 0 : 1, static_cast<int>(third - thirds.begin()), stray};
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    // Without SA_RESTART a signal ends the wait for input, so the console
    // is unplugged on the way out.
    g_MainThread = pthread_self();
    struct sigaction stop{};
    stop.sa_handler = PassSignalToMain;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    machinesim::MachineState machine;
    machine.cisSensor.emplace();
    machinesim::Console console(options.console);
    std::unique_ptr<machinesim::CommandServer> commands;
    std::unique_ptr<machinesim::DataServer> data;
    try {
        console.Plug();
        commands = std::make_unique<machinesim::CommandServer>(machine, options.address, options.commandPort);
        data = std::make_unique<machinesim::DataServer>(options.address, options.dataPort);
    } catch (const std::exception& error) {
        std::cerr << "machinesim: " << error.what() << "\n";
        return 1;
    }
    PrintConsole(console);
    std::cout << "command " << options.address << ":" << commands->Port() << std::endl;
    std::cout << "data " << options.address << ":" << data->Port() << std::endl;
    console.SendStartUp();

    const int commandPort = commands->Port();
    const int dataPort = data->Port();
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "batch") {
            if (!data || !data->Push(machinesim::SampleBatch(10)))
                std::cerr << "machinesim: no station on the data port\n";
        } else if (line.starts_with("notes ") || line.starts_with("typein ")) {
            const auto count = static_cast<std::uint32_t>(std::strtoul(line.c_str() + line.find(' ') + 1, nullptr, 10));
            machinesim::RunningBatchOptions batch;
            batch.notes = count;
            const machinesim::Bytes bytes =
                line.starts_with("notes ") ? machinesim::RunningBatch(batch) : machinesim::TypeInBatch(count);
            if (!data || !data->Push(bytes))
                std::cerr << "machinesim: no station on the data port\n";
        } else if (line.starts_with("learn ")) {
            std::lock_guard lock(machine.lock);
            machine.learningDelay = line == "learn never" ? std::chrono::hours(1)
                                                          : std::chrono::milliseconds(std::atol(line.c_str() + 6));
        } else if (line == "stop") {
            commands.reset();
            data.reset();
            std::cout << "network stopped" << std::endl;
        } else if (line == "start") {
            try {
                if (!commands)
                    commands = std::make_unique<machinesim::CommandServer>(machine, options.address, commandPort);
                if (!data)
                    data = std::make_unique<machinesim::DataServer>(options.address, dataPort);
                std::cout << "network started" << std::endl;
            } catch (const std::exception& error) {
                std::cerr << "machinesim: " << error.what() << "\n";
            }
        } else if (line == "sn" || line.starts_with("sn ")) {
            std::lock_guard lock(machine.lock);
            machine.serialNumber = line.size() > 3 ? line.substr(3, 12) : "";
        } else if (line == "paper in" || line == "paper out") {
            std::lock_guard lock(machine.lock);
            machine.cisSensor->whitePaper = line == "paper in";
        } else if (line == "dark" || line.starts_with("dark ")) {
            std::lock_guard lock(machine.lock);
            if (!ParseDarkThird(line.substr(4), machine.cisSensor->faults.darkThird))
                std::cerr << "machinesim: dark Y|U first|middle|last [stray pixels], or dark off\n";
        } else if (line == "unplug") {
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
