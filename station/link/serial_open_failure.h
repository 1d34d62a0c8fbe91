#pragma once

#include <string>

namespace ostrevan {

// Why the console's port would not open, so that the operator is sent to
// the cable, the other program or the one command that gives the right.
enum class SerialOpenCause {
    None,
    NoSuchDevice,      // nothing at the path, or the adapter behind it has gone
    IsFile,            // the configured name leads to a regular file
    IsFolder,          // ... or to a folder
    NotAPort,          // a device (or a name) that is no serial port
    InUse,             // another program holds the port
    PermissionDenied,  // this user may not open it
    SystemError,       // anything else, told by its number
};

// What the file system says of the path when the open failed.
struct SerialPathFacts {
    bool exists = false;
    bool isFolder = false;
    bool isFile = false;
    std::string group;               // owning group's name (or number)
    bool groupMayReadWrite = false;  // its permission bits give the group both
};

struct SerialOpenFailure {
    SerialOpenCause cause = SerialOpenCause::None;
    std::string path;
    int error = 0;
    std::string group;  // for PermissionDenied: the group whose members may open it, or ""

    bool operator==(const SerialOpenFailure&) const = default;
};

// error is the errno of the failing step; ENOTTY stands for a check of our
// own that found no serial port, EWOULDBLOCK for a lock held elsewhere.
SerialOpenFailure ClassifySerialOpenFailure(const std::string& path, int error, const SerialPathFacts& facts);
SerialPathFacts ReadSerialPathFacts(const std::string& path);
// The station's text for it (empty for None).
std::string SerialOpenFailureText(const SerialOpenFailure& failure);

}  // namespace ostrevan
