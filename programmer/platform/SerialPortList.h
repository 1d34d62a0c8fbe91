#pragma once

// The serial ports of this computer, for the port menu. Ports come from sysfs
// (/sys/class/tty/<name>/device), their descriptions from udev or, failing
// that, from the USB device's own product and manufacturer strings. No port
// is opened.

#include <string>
#include <vector>

namespace brimvo {

// One serial port as listed.
struct SSerInfo {
    std::string PortName;      // device name under /dev: ttyUSB0, ttyS0, pts/5
    std::string FriendlyName;  // "CP2102 USB to UART (ttyUSB0)"; the port name when there is none
    std::string Description;   // the device's description; the friendly name without " (...)" when none
    bool Flag = false;         // nothing reads it
};

struct SerialPortSources {
    std::string SysfsRoot = "/sys";
    // Ask udev for descriptions; it knows only the real /sys.
    bool UseUdev = true;
    // Further device names listed after the found ports, in this order (for
    // example the pseudo-terminal of a simulator: pts/5).
    std::vector<std::string> ExtraPortNames;
};

// Empties list, appends the ports in natural name order (ttyS2 before
// ttyS10) and then the extra names not listed yet; returns the count.
int ListSerialPorts(std::vector<SSerInfo>& list, const SerialPortSources& sources = {});

// An empty FriendlyName becomes PortName; an empty Description becomes
// FriendlyName, cut before its first " (" when it ends with ")".
void CompletePortTexts(SSerInfo& port);

// The first line of a sysfs attribute without surrounding blanks; empty when
// the attribute is missing.
std::string FirstLineOf(const std::string& file);

}  // namespace brimvo
