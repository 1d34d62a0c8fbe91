// brimvo-cli: the programmer's STM32 and LPC jobs from a command line.

#include "CliRun.h"

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    return brimvo::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
