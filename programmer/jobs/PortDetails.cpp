/*
 * Gathers what the system knows of each serial port the shared port lister returns, and prints the
 * list as an aligned text table or as a JSON array. ListPortDetails calls DetailsOf once per port:
 * it builds the device path under DevRoot, walks sysfs upward to the USB device, collects the
 * by-id links that resolve to the same node, and tests read and write access with access(2). The
 * in-use probe is asked only about ports this user may open, so InUse stays unset for the others.
 * RunPortsCommand passes that list to one of the two printers and turns the stream's state into an
 * exit status.
 */
#include "PortDetails.h"

#include "JsonText.h"
#include "PortOpenFailure.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <unistd.h>

namespace brimvo {

namespace fs = std::filesystem;

namespace {

// The USB device is the first folder above the port's device that has a
// vendor ID: one level up for a CDC ACM interface, two for a USB serial
// converter's port.
std::optional<UsbPortDevice> UsbDeviceOf(const std::string& portName, const fs::path& sysfsRoot)
{
    // The root is resolved like the device folder below it, so the loop's stop test compares two
    // canonical paths even when sysfsRoot is itself a link.
    std::error_code error;
    const fs::path root = fs::canonical(sysfsRoot, error);
    if (error)
        return std::nullopt;
    // The tty class entry's "device" link resolves to the interface or port folder; a port without
    // one, such as a pseudo-terminal, fails here and gets no USB data.
    fs::path dir = fs::canonical(sysfsRoot / "class" / "tty" / portName / "device", error);
    if (error)
        return std::nullopt;
    // Level 0 is the device folder itself, level 1 its parent, and so on up to level 4. The walk
    // also stops at the sysfs root, or at "/" whose parent is itself and has no relative path.
    for (int level = 0; level < 5 && dir != root && dir.has_relative_path(); ++level, dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", error))
            continue;
        UsbPortDevice usb;
        usb.VendorId = FirstLineOf(dir / "idVendor");
        usb.ProductId = FirstLineOf(dir / "idProduct");
        usb.Manufacturer = FirstLineOf(dir / "manufacturer");
        usb.Product = FirstLineOf(dir / "product");
        usb.SerialNumber = FirstLineOf(dir / "serial");
        return usb;
    }
    return std::nullopt;
}

// The by-id links whose target is the port's device node, in name order.
std::vector<std::string> ByIdPathsOf(const fs::path& devicePath, const fs::path& devRoot)
{
    std::vector<std::string> paths;
    std::error_code error;
    // Links are compared by the node they finally lead to, so the port's own path is resolved
    // first; a missing node leaves the list empty.
    const fs::path device = fs::canonical(devicePath, error);
    if (error)
        return paths;
    // A missing by-id folder sets error and the loop never runs; an error while stepping ends the
    // loop and keeps what was already found.
    for (fs::directory_iterator entry(devRoot / "serial" / "by-id", error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code linkError;
        // A dangling link sets linkError, and the !linkError test then discards whatever the
        // comparison gave.
        if (fs::canonical(entry->path(), linkError) == device && !linkError)
            paths.push_back(entry->path().string());
    }
    // directory_iterator gives no particular order, so the names are sorted to keep the output the
    // same from run to run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

PortDetails DetailsOf(const SSerInfo& port, const PortDetailSources& sources, const PortInUseProbe& portInUse,
                      int language)
{
    PortDetails details;
    details.PortName = port.PortName;
    details.Description = port.Description;
    // The window's name is appended as a relative path, so "pts/5" becomes "/dev/pts/5".
    details.DevicePath = (fs::path(sources.DevRoot) / port.PortName).string();
    details.Usb = UsbDeviceOf(port.PortName, sources.Ports.SysfsRoot);
    details.ByIdPaths = ByIdPathsOf(details.DevicePath, sources.DevRoot);
    const PathFacts facts = ReadPathFacts(details.DevicePath);
    details.Present = facts.Exists;
    details.Group = facts.Group;
    // A missing node is classified as if access had failed with ENOENT.
    int accessError = ENOENT;
    if (facts.Exists)
        accessError = ::access(details.DevicePath.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
    details.MayOpen = accessError == 0;
    if (!details.MayOpen) {
        const PortOpenFailure failure =
            ClassifyPortOpenFailure(OpenedDevice::SerialPort, details.DevicePath, accessError, facts);
        details.AccessProblem = PortOpenFailureText(failure, language);
    } else if (portInUse) {
        details.InUse = portInUse(port.PortName);
    }
    return details;
}

std::string StateWord(const PortDetails& port)
{
    // The tests run in order of precedence: a missing port never reports "no access", and a port
    // that may not be opened never reports "unknown".
    if (!port.Present)
        return "missing";
    if (!port.MayOpen)
        return "no access";
    if (!port.InUse)
        return "unknown";
    return *port.InUse ? "in use" : "free";
}

std::string UsbIds(const PortDetails& port)
{
    // For example "0403:6001"; "-" fills the cell of a port with no USB data.
    return port.Usb ? port.Usb->VendorId + ":" + port.Usb->ProductId : "-";
}

std::string UsbSerial(const PortDetails& port)
{
    return port.Usb && !port.Usb->SerialNumber.empty() ? port.Usb->SerialNumber : "-";
}

std::string Padded(std::string text, std::size_t width)
{
    // A longer text is never cut; the widths come from the longest cell, so no cell exceeds them.
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

std::vector<PortDetails> ListPortDetails(const PortDetailSources& sources, const PortInUseProbe& portInUse,
                                         int language)
{
    std::vector<SSerInfo> ports;
    ListSerialPorts(ports, sources.Ports);
    std::vector<PortDetails> details;
    for (const SSerInfo& port : ports)
        details.push_back(DetailsOf(port, sources, portInUse, language));
    return details;
}

std::string PortDetailsTable(const std::vector<PortDetails>& ports)
{
    if (ports.empty())
        return "No serial ports.\n";
    struct Row {
        std::string cells[4];
        const PortDetails* port;
    };
    // The header row carries a null port pointer, which later tells it apart from port rows.
    std::vector<Row> rows{{{"PORT", "STATE", "USB ID", "SERIAL"}, nullptr}};
    for (const PortDetails& port : ports)
        rows.push_back({{port.PortName, StateWord(port), UsbIds(port), UsbSerial(port)}, &port});
    // Each column is as wide as its longest cell, header included; two spaces are added when
    // padding. With "ttyUSB0" (7) against "PORT" (4), every PORT cell is padded to 9.
    std::size_t widths[4] = {};
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < 4; ++i)
            widths[i] = std::max(widths[i], row.cells[i].size());
    }
    std::string text;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < 4; ++i)
            text += Padded(row.cells[i], widths[i] + 2);
        // The description comes last and is not padded, because nothing follows it on the line.
        text += row.port ? row.port->Description : "DESCRIPTION";
        text += '\n';
        if (!row.port)
            continue;
        // The extra lines are indented by the first column's padded width, so they start under
        // STATE.
        const std::string indent(widths[0] + 2, ' ');
        for (const std::string& path : row.port->ByIdPaths)
            text += indent + path + '\n';
        if (!row.port->AccessProblem.empty())
            text += indent + row.port->AccessProblem + '\n';
    }
    return text;
}

std::string PortDetailsJson(const std::vector<PortDetails>& ports)
{
    // Objects are joined by ",\n" between "[\n" and "\n]\n"; an empty list prints "[]\n".
    std::string text = "[";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortDetails& port = ports[i];
        JsonWriter json;
        json.BeginObject()
            .String("name", port.PortName)
            .String("description", port.Description)
            .String("path", port.DevicePath);
        if (port.Usb) {
            json.BeginObject("usb")
                .String("vendor_id", port.Usb->VendorId)
                .String("product_id", port.Usb->ProductId)
                .String("manufacturer", port.Usb->Manufacturer)
                .String("product", port.Usb->Product)
                .String("serial", port.Usb->SerialNumber)
                .EndObject();
        } else {
            json.Null("usb");
        }
        json.BeginArray("by_id");
        for (const std::string& path : port.ByIdPaths)
            json.String({}, path);
        json.EndArray();
        json.Bool("present", port.Present).Bool("may_open", port.MayOpen);
        if (port.InUse)
            json.Bool("in_use", *port.InUse);
        else
            json.Null("in_use");
        json.String("group", port.Group)
            .OptionalString("access_problem",
                            port.AccessProblem.empty() ? std::nullopt : std::optional(port.AccessProblem))
            .EndObject();
        text += i == 0 ? "\n" : ",\n";
        text += json.Text();
    }
    text += ports.empty() ? "]\n" : "\n]\n";
    return text;
}

int RunPortsCommand(std::ostream& out, bool json, const PortDetailSources& sources, const PortInUseProbe& portInUse,
                    int language)
{
    const std::vector<PortDetails> ports = ListPortDetails(sources, portInUse, language);
    out << (json ? PortDetailsJson(ports) : PortDetailsTable(ports));
    out.flush();
    // The status is 1 when the stream reports a failure after the flush.
    return out ? 0 : 1;
}

}  // namespace brimvo
