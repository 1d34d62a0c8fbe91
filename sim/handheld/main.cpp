// Serves one simulated handheld through FUSE for trying the programmer by
// hand: handheldsim MOUNT-FOLDER SYS-BLOCK-FOLDER [--mini]. The programmer is
// then pointed at both folders; stop with Ctrl-C.

#include "FuseServer.h"

#include <csignal>
#include <cstring>
#include <iostream>

#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void Stop(int)
{
    stopRequested = 1;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: handheldsim MOUNT-FOLDER SYS-BLOCK-FOLDER [--mini]\n";
        return 2;
    }
    handheldsim::HandheldSettings settings;
    if (argc > 3 && std::strcmp(argv[3], "--mini") == 0)
        settings.DeviceTypeName = "mini417";
    handheldsim::Handheld handheld(settings);
    try {
        handheldsim::FuseServer server(argv[1], {{"sdh", &handheld}});
        handheldsim::WriteSysBlockEntry(argv[2], "sdh", true, handheld.DiskSize());
        std::signal(SIGINT, Stop);
        std::signal(SIGTERM, Stop);
        std::cout << "handheld at " << argv[1] << "/sdh, disk list " << argv[2] << std::endl;
        while (stopRequested == 0)
            ::pause();
    } catch (const std::exception& error) {
        std::cerr << "handheldsim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
