/*
 * Turns -p values and ports-file lines into a checked list of port names. Each value is split at
 * its commas. Each trimmed piece is kept as it is, or, when it holds '*', '?' or '[', replaced by
 * its glob matches under devRoot. Every pair in the finished list is then compared by the device
 * it leads to, and a repeat throws. ReadPortsFile only gathers the entries; expanding them is left
 * to the caller.
 */
#include "PortNames.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <glob.h>
#include <sys/stat.h>

namespace brimvo::cli {

namespace {

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // Example: " ttyUSB0\n" gives first 1 and last 7, so substr(1, 7) is "ttyUSB0".
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsPattern(const std::string& name)
{
    return name.find_first_of("*?[") != std::string::npos;
}

std::string PathOf(const std::string& name, const std::string& devRoot)
{
    // name must not be empty; ExpandPortNames refuses an empty piece before anything here runs.
    return name.front() == '/' ? name : devRoot + "/" + name;
}

// A pattern's matches, in the form it was given: a name under devRoot
// stays a name.
std::vector<std::string> Matches(const std::string& pattern, const std::string& devRoot)
{
    const std::string path = PathOf(pattern, devRoot);
    glob_t found{};
    // Flags 0 keep glob's sorting, which gives a pattern's matches in name order.
    const int result = ::glob(path.c_str(), 0, nullptr, &found);
    std::vector<std::string> names;
    if (result == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            std::string name = found.gl_pathv[i];
            // Drops devRoot and its slash: with devRoot "/dev", "/dev/ttyUSB1" loses 5 bytes and
            // becomes "ttyUSB1".
            if (pattern.front() != '/')
                name.erase(0, devRoot.size() + 1);
            names.push_back(name);
        }
    }
    ::globfree(&found);
    // Any glob failure, not only no match, reaches this message.
    if (names.empty())
        throw std::runtime_error("no port matches '" + pattern + "'");
    return names;
}

// The device a name leads to: its device number for a character device,
// else its file; names that lead nowhere stand for themselves.
struct Identity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

Identity IdentityOf(const std::string& name, const std::string& devRoot)
{
    struct stat status {};
    if (::stat(PathOf(name, devRoot).c_str(), &status) != 0)
        return {};
    // A character device is compared by st_rdev with inode 0, so a /dev/serial/by-id link and its
    // ttyUSB name come out equal.
    if (S_ISCHR(status.st_mode))
        return {true, status.st_rdev, 0};
    return {true, status.st_dev, status.st_ino};
}

void RefuseSamePorts(const std::vector<std::string>& names, const std::string& devRoot)
{
    std::vector<Identity> identities;
    for (const std::string& name : names)
        identities.push_back(IdentityOf(name, devRoot));
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const Identity& a = identities[i];
            const Identity& b = identities[j];
            // When either name could not be stat'ed, the full path texts are compared instead.
            const bool same = a.known && b.known ? a.device == b.device && a.inode == b.inode
                                                 : PathOf(names[i], devRoot) == PathOf(names[j], devRoot);
            if (!same)
                continue;
            if (names[i] == names[j])
                throw std::runtime_error("port " + names[i] + " is given twice");
            // j < i, so names[j] is the name given first.
            throw std::runtime_error(names[j] + " and " + names[i] + " are the same port");
        }
    }
}

}  // namespace

std::vector<std::string> ExpandPortNames(const std::vector<std::string>& values, const std::string& devRoot)
{
    std::vector<std::string> names;
    for (const std::string& value : values) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = value.find(',', start);
            // With no comma left, npos as the length takes the rest of the value. An empty piece,
            // as in "a,,b" or "a,", throws below.
            const std::string name = Trimmed(value.substr(start, comma == std::string::npos ? comma : comma - start));
            if (name.empty())
                throw std::runtime_error("an empty port name in '" + value + "'");
            if (IsPattern(name)) {
                const std::vector<std::string> matches = Matches(name, devRoot);
                names.insert(names.end(), matches.begin(), matches.end());
            } else {
                names.push_back(name);
            }
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    // Runs once over every value's names, so a repeat across two -p values or within a pattern's
    // matches is caught too.
    RefuseSamePorts(names, devRoot);
    return names;
}

std::vector<std::string> ReadPortsFile(const std::string& path)
{
    struct stat status {};
    // A folder is refused with a message of its own before the stream tries to open it.
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw std::runtime_error("ports file " + path + ": is a folder");
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("ports file " + path + ": " + std::strerror(errno));
    std::vector<std::string> entries;
    std::string line;
    while (std::getline(in, line)) {
        line = Trimmed(line);
        // Lines are trimmed first, so an indented '#' line is passed over as well.
        if (!line.empty() && line.front() != '#')
            entries.push_back(line);
    }
    // Reaching the end of the file sets only eof and fail; bad marks a real read error.
    if (in.bad())
        throw std::runtime_error("ports file " + path + ": read error");
    return entries;
}

}  // namespace brimvo::cli
