#pragma once

// The ports of a run on several fixtures, from what the command line gives:
// each -p value is a port as -p takes it (ttyUSB0, /dev/ttyUSB0,
// /dev/serial/by-id/usb-...), a comma-separated list of them, or a pattern
// ('ttyUSB*', '/dev/serial/by-id/usb-FTDI*'; quoted, so that the program and
// not the shell expands it); a ports file holds the same, one a line, blank
// lines and lines starting with '#' passed over. Two names that lead to one
// device are refused: two engines on one port would spoil both chips.

#include <string>
#include <vector>

namespace brimvo::cli {

// The ports in the order given, a pattern's matches in name order; names
// without a folder are under devRoot, as the engine opens them. Throws
// std::runtime_error for an empty name, a pattern that matches nothing and
// for two names of one port.
std::vector<std::string> ExpandPortNames(const std::vector<std::string>& values, const std::string& devRoot = "/dev");

// The entries of a ports file, to be expanded as -p values; throws
// std::runtime_error when the file cannot be read.
std::vector<std::string> ReadPortsFile(const std::string& path);

}  // namespace brimvo::cli
