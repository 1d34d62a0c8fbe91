#pragma once

// Why a device node (a serial port, or the handheld's disk) could not be
// opened, in terms its user can act on, and that reason as a line of text in
// the window's language.
//
// The cause is a plain function of the path, the error of the failing call
// and what the file system says of the path, so that every cause can be
// shown without the machine that produces it.

#include <cstdint>
#include <string>

namespace brimvo {

enum class PortOpenCause : std::uint8_t {
    None,              // no failure, or none that the device could tell
    NoSuchDevice,      // nothing at the path, or the device behind it has gone
    IsFile,            // a regular file, no device
    IsFolder,          // a folder, no device
    WrongDevice,       // a device, but not of the kind wanted
    InUse,             // another program holds it
    PermissionDenied,  // this user may not open it
    SystemError,       // any other error, told by its number
};

// The kind of device that was wanted: it names the device in the text and
// chooses the remedy for a refused permission.
enum class OpenedDevice : std::uint8_t { SerialPort, Disk };

// What the file system says of the path when the open failed.
struct PathFacts {
    bool Exists = false;
    bool IsFolder = false;
    bool IsRegularFile = false;
    std::string Group;               // name (or number) of the owning group; "" when unknown
    bool GroupMayReadWrite = false;  // the group's permission bits allow reading and writing
};

struct PortOpenFailure {
    PortOpenCause Cause = PortOpenCause::None;
    OpenedDevice Device = OpenedDevice::SerialPort;
    std::string Path;
    int Error = 0;  // errno of the failing call
    // For PermissionDenied: the group whose members may open the device;
    // empty when no group may.
    std::string Group;
};

// Errors that a caller reports for checks of its own after a successful
// stat or open: ENOTTY for a device that is no serial port, ENOTBLK for one
// that is no disk, EBUSY or EWOULDBLOCK for a lock held by another program.
PortOpenFailure ClassifyPortOpenFailure(OpenedDevice device, const std::string& path, int error,
                                        const PathFacts& facts);

// The facts of the path on this machine (a path that cannot be read counts
// as missing).
PathFacts ReadPathFacts(const std::string& path);

// ClassifyPortOpenFailure with this machine's facts of the path.
PortOpenFailure DescribePortOpenFailure(OpenedDevice device, const std::string& path, int error);

// The cause as one sentence or two, with the remedy where there is one:
// language 0 Chinese, any other English (the window's LanguageIndex). Empty
// for PortOpenCause::None.
std::string PortOpenFailureText(const PortOpenFailure& failure, int language);

}  // namespace brimvo
