// ostrevan2-blacklist-reader WORKBOOK: reads the blacklist of a workbook
// for the station in a process of its own and writes the result to standard
// output (EncodeBlacklistImport). Exit status 0 when it got that far.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "blacklist_workbook.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WORKBOOK\n", argv[0]);
        return 2;
    }
    // A hostile workbook may ask the reader for huge tables. (Under
    // AddressSanitizer, whose shadow memory alone takes terabytes of address
    // space, such a limit would stop the reader at its first allocation.)
#ifndef __SANITIZE_ADDRESS__
    const rlimit memory{1ul << 30, 1ul << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    const std::string out = ostrevan::EncodeBlacklistImport(ostrevan::ReadBlacklistWorkbook(argv[1]));
    std::size_t written = 0;
    while (written < out.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.data() + written, out.size() - written);
        if (n <= 0)
            return 1;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}
