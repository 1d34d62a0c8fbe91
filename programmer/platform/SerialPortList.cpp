/*
 * Lists the serial ports found under sysfs's tty class in natural name order, then appends
 * caller-given extra names, and fills every entry's texts. For each sysfs port a description is
 * sought in order: udev properties, the product and manufacturer strings of a device up to four
 * levels above the port, and finally the driver's name. A port ends with a FriendlyName of
 * "description (name)" only when a description was found; CompletePortTexts then fills whatever is
 * still empty, so no entry leaves with an empty FriendlyName.
 */
#include "SerialPortList.h"

#include <libudev.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>

namespace brimvo {

namespace fs = std::filesystem;

namespace {

// Device texts found for one port.
struct DeviceTexts {
    std::string Vendor;
    std::string Model;
};

// Empty when the text is all blanks; otherwise the span from the first to the last non-blank, so "
// ttyS0\n" gives "ttyS0".
std::string Trimmed(std::string text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Natural order: digit runs compare by value, so ttyS2 comes before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b)
{
    // i and j move separately because equal numbers may be written with different counts of
    // leading zeros.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i;
            std::size_t endB = j;
            // Leading zeros are skipped, so "a01" and "a1" compare equal at this run and the scan
            // goes on past it.
            while (endA < a.size() && a[endA] == '0')
                ++endA;
            while (endB < b.size() && b[endB] == '0')
                ++endB;
            std::size_t startA = endA;
            std::size_t startB = endB;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA])))
                ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB])))
                ++endB;
            const std::string numberA = a.substr(startA, endA - startA);
            const std::string numberB = b.substr(startB, endB - startB);
            // Without leading zeros a shorter digit run is a smaller number: "2" (one digit) sorts
            // before "10" (two digits); runs of equal length compare as text.
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (numberA != numberB)
                return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name is used up: the one with fewer characters left is smaller, so "ttyS" comes before
    // "ttyS1", and equal names give false both ways.
    return a.size() - i < b.size() - j;
}

// A serial_core port whose type is 0 (unknown UART) has no hardware behind
// it: the legacy ttyS ports that the 8250 driver always registers.
bool IsPortWithoutHardware(const fs::path& ttyDir)
{
    std::error_code error;
    const fs::path typeFile = ttyDir / "type";
    // A missing type file counts as real hardware, so only a port that says "0" is dropped.
    return fs::exists(typeFile, error) && FirstLineOf(typeFile) == "0";
}

std::string UdevText(const char* value)
{
    if (value == nullptr)
        return {};
    std::string text = value;
    // ID_MODEL and ID_VENDOR stand blanks in as underscores.
    std::replace(text.begin(), text.end(), '_', ' ');
    return Trimmed(text);
}

DeviceTexts UdevTexts(const std::string& portName)
{
    DeviceTexts texts;
    // Both udev handles are released by unique_ptr on every return.
    std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), &udev_unref);
    if (!context)
        return texts;
    std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
        udev_device_new_from_subsystem_sysname(context.get(), "tty", portName.c_str()), &udev_device_unref);
    if (!device)
        return texts;
    const auto property = [&](const char* name) { return udev_device_get_property_value(device.get(), name); };
    // The database texts are used as they stand; only the plain ID_MODEL and ID_VENDOR go through
    // UdevText to turn underscores back into blanks.
    const char* model = property("ID_MODEL_FROM_DATABASE");
    texts.Model = model ? Trimmed(model) : UdevText(property("ID_MODEL"));
    const char* vendor = property("ID_VENDOR_FROM_DATABASE");
    texts.Vendor = vendor ? Trimmed(vendor) : UdevText(property("ID_VENDOR"));
    return texts;
}

// The USB device above the port (a few levels up) carries its own strings.
DeviceTexts SysfsTexts(const fs::path& deviceDir, const fs::path& sysfsRoot)
{
    DeviceTexts texts;
    std::error_code error;
    // Both paths are made canonical so the walk can stop exactly at the sysfs root and compare
    // directories by name.
    fs::path dir = fs::canonical(deviceDir, error);
    const fs::path root = fs::canonical(sysfsRoot, error);
    if (error)
        return texts;
    // At most four steps upward, never past the sysfs root or the filesystem root; the first
    // folder with a product file gives Model, and its manufacturer file gives Vendor, empty when
    // absent.
    for (int level = 0; level < 4 && dir != root && dir.has_relative_path(); ++level, dir = dir.parent_path()) {
        if (fs::exists(dir / "product", error)) {
            texts.Model = FirstLineOf(dir / "product");
            texts.Vendor = FirstLineOf(dir / "manufacturer");
            break;
        }
    }
    return texts;
}

// The driver of the port's device. Newer kernels put the serial core's own
// "port" and "ctrl" devices between a UART and the device that holds it; the
// holder's driver is the one worth naming.
std::string DriverName(const fs::path& deviceDir, const fs::path& sysfsRoot)
{
    std::error_code error;
    fs::path dir = fs::canonical(deviceDir, error);
    const fs::path root = fs::canonical(sysfsRoot, error);
    if (error)
        return {};
    for (int level = 0; level < 4 && dir != root && dir.has_relative_path(); ++level, dir = dir.parent_path()) {
        std::error_code driverError;
        const fs::path driver = fs::canonical(dir / "driver", driverError);
        // A driver link resolving to …/serial-base/drivers/<name> belongs to the serial core's own
        // port or ctrl device, so the walk moves on to the parent.
        if (!driverError && driver.parent_path().parent_path().filename() != "serial-base")
            return driver.filename().string();
    }
    return {};
}

std::string DescriptionOf(const DeviceTexts& texts)
{
    if (texts.Model.empty())
        return texts.Vendor;
    // A model that already begins with the vendor stands alone: Vendor "Maker", Model "Maker
    // Bridge" gives "Maker Bridge", while Model "Bridge" gives "Maker Bridge" by joining.
    if (texts.Vendor.empty() || texts.Model.compare(0, texts.Vendor.size(), texts.Vendor) == 0)
        return texts.Model;
    return texts.Vendor + " " + texts.Model;
}

SSerInfo PortFromSysfs(const std::string& name, const fs::path& ttyDir, const SerialPortSources& sources)
{
    DeviceTexts texts;
    if (sources.UseUdev)
        texts = UdevTexts(name);
    // Sysfs strings are read only when udev gave neither text, including when udev was not asked.
    if (texts.Model.empty() && texts.Vendor.empty())
        texts = SysfsTexts(ttyDir / "device", sources.SysfsRoot);
    std::string description = DescriptionOf(texts);
    if (description.empty())
        description = DriverName(ttyDir / "device", sources.SysfsRoot);
    SSerInfo port;
    port.PortName = name;
    port.Description = description;
    // With no description FriendlyName stays empty here and CompletePortTexts later sets it to the
    // plain name.
    if (!description.empty())
        port.FriendlyName = description + " (" + name + ")";
    return port;
}

std::vector<SSerInfo> SysfsPorts(const SerialPortSources& sources)
{
    std::vector<SSerInfo> ports;
    const fs::path classDir = fs::path(sources.SysfsRoot) / "class" / "tty";
    std::error_code error;
    // The error_code form never throws: a missing class folder gives an empty list, and an error
    // while stepping ends the scan with the ports found so far.
    for (fs::directory_iterator entry(classDir, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path ttyDir = entry->path();
        std::error_code entryError;
        // Consoles and pseudo-terminals have no device behind them.
        if (!fs::exists(ttyDir / "device", entryError) || IsPortWithoutHardware(ttyDir))
            continue;
        ports.push_back(PortFromSysfs(ttyDir.filename().string(), ttyDir, sources));
    }
    // Directory order is unspecified, so ports are sorted after collection.
    std::sort(ports.begin(), ports.end(),
              [](const SSerInfo& a, const SSerInfo& b) { return NaturalLess(a.PortName, b.PortName); });
    return ports;
}

}  // namespace

std::string FirstLineOf(const std::string& file)
{
    // A missing or unreadable file leaves line empty, and the result is then empty.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return Trimmed(line);
}

void CompletePortTexts(SSerInfo& port)
{
    if (port.FriendlyName.empty())
        port.FriendlyName = port.PortName;
    if (port.Description.empty()) {
        port.Description = port.FriendlyName;
        // The cut is at the first " (" found: FriendlyName "Pseudo-terminal (pts/5)" gives
        // Description "Pseudo-terminal", and a bare "ttyS0" stays "ttyS0".
        const auto open = port.Description.find(" (");
        if (open != std::string::npos && port.Description.back() == ')')
            port.Description.resize(open);
    }
}

int ListSerialPorts(std::vector<SSerInfo>& list, const SerialPortSources& sources)
{
    list = SysfsPorts(sources);
    for (const std::string& name : sources.ExtraPortNames) {
        // The check runs against the growing list, so an extra name given twice is added only
        // once, and a name sysfs already found keeps its sysfs texts.
        const bool listed = std::any_of(list.begin(), list.end(), [&](const SSerInfo& p) { return p.PortName == name; });
        if (name.empty() || listed)
            continue;
        SSerInfo port;
        port.PortName = name;
        // Only names starting with "pts/" get a friendly text here; the others get theirs from
        // CompletePortTexts.
        if (name.rfind("pts/", 0) == 0)
            port.FriendlyName = "Pseudo-terminal (" + name + ")";
        list.push_back(port);
    }
    for (SSerInfo& port : list)
        CompletePortTexts(port);
    return static_cast<int>(list.size());
}

}  // namespace brimvo
