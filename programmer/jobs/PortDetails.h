#pragma once

// The machine's serial ports with what the system knows of each, for a
// production line that names a fixture by its adapter: the ports as the
// window's port list has them, the USB device behind each (vendor and product,
// the adapter's own serial number), the /dev/serial/by-id names that find it
// again after a replug, whether another program holds it and whether this
// user may open it. No real serial port is opened (see the probe below).

#include "SerialPortList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brimvo {

// The USB device a port belongs to, from sysfs.
struct UsbPortDevice {
    std::string VendorId;   // four hexadecimal digits as the device gives them: "0403"
    std::string ProductId;  // "6001"
    std::string Manufacturer;
    std::string Product;
    std::string SerialNumber;  // the adapter's own; empty when it has none
};

struct PortDetails {
    std::string PortName;     // as the window lists it: ttyUSB0, pts/5
    std::string Description;  // the window's description of it
    std::string DevicePath;   // /dev/ttyUSB0
    std::optional<UsbPortDevice> Usb;
    std::vector<std::string> ByIdPaths;  // /dev/serial/by-id/... that lead to it
    bool Present = false;                // its device node exists
    bool MayOpen = false;                // this user may open it for reading and writing
    // Whether another program holds it; unknown when this user may not open
    // it (the holders of a port that is not ours are not all in sight).
    std::optional<bool> InUse;
    std::string Group;  // the device's owning group; empty when it is missing
    // Why it may not be opened and what to do, in the chosen language; empty
    // when it may.
    std::string AccessProblem;
};

struct PortDetailSources {
    SerialPortSources Ports;  // sysfs and the extra names, as the window lists them
    std::string DevRoot = "/dev";
};

// Tells whether another program holds the port named as the window names it.
// The window's probe fits (it never opens a real serial port: the open alone
// would raise DTR and RTS and reset a target on the reset wirings).
using PortInUseProbe = std::function<bool(const std::string& portName)>;

// The ports in the window's order, each with its details. language chooses
// the language of AccessProblem (0 Chinese, any other English).
std::vector<PortDetails> ListPortDetails(const PortDetailSources& sources, const PortInUseProbe& portInUse,
                                         int language);

// A table for a terminal: one line per port, the by-id names and an access
// problem on indented lines below it.
std::string PortDetailsTable(const std::vector<PortDetails>& ports);

// A JSON array, one port object per line.
std::string PortDetailsJson(const std::vector<PortDetails>& ports);

// "ports [--json]": lists the ports and prints them; returns the exit status.
int RunPortsCommand(std::ostream& out, bool json, const PortDetailSources& sources, const PortInUseProbe& portInUse,
                    int language);

}  // namespace brimvo
