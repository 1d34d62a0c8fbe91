// Why the console's port would not open: the reason from the path, the
// error and the path's facts, and the station's line for each.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "serial_open_failure.h"

namespace ostrevan {
namespace {

const SerialPathFacts kMissing{};
const SerialPathFacts kDialoutPort{true, false, false, "dialout", true};
const SerialPathFacts kRootOnlyPort{true, false, false, "root", false};
const SerialPathFacts kFile{true, false, true, "root", true};
const SerialPathFacts kFolder{true, true, false, "root", false};

struct Case {
    const char* what;
    std::string path;
    int error;
    SerialPathFacts facts;
    SerialOpenCause cause;
    std::string text;
};

TEST(SerialOpenFailure, EachReasonGetsItsLine)
{
    const Case cases[] = {
        {"missing", "/dev/ttyUSB0", ENOENT, kMissing, SerialOpenCause::NoSuchDevice, "没有此设备：/dev/ttyUSB0。"},
        {"not listed, missing", "/dev/ttyUSB0", ENOTTY, kMissing, SerialOpenCause::NoSuchDevice,
         "没有此设备：/dev/ttyUSB0。"},
        {"adapter gone", "/dev/ttyUSB0", ENXIO, kDialoutPort, SerialOpenCause::NoSuchDevice,
         "没有此设备：/dev/ttyUSB0。"},
        {"dialout", "/dev/ttyUSB0", EACCES, kDialoutPort, SerialOpenCause::PermissionDenied,
         "没有权限打开 /dev/ttyUSB0。它属于 dialout 组：请运行 sudo usermod -aG dialout $USER，然后注销并重新登录。"},
        {"no group may", "/dev/ttyS0", EACCES, kRootOnlyPort, SerialOpenCause::PermissionDenied,
         "没有权限打开 /dev/ttyS0，也没有哪个组的成员可以打开它。"},
        {"folder on the way", "/dev/serial/by-id/x", EACCES, kMissing, SerialOpenCause::PermissionDenied,
         "没有权限打开 /dev/serial/by-id/x，也没有哪个组的成员可以打开它。"},
        {"held", "/dev/ttyUSB0", EWOULDBLOCK, kDialoutPort, SerialOpenCause::InUse, "/dev/ttyUSB0 正被其他程序使用。"},
        {"busy", "/dev/ttyUSB0", EBUSY, kDialoutPort, SerialOpenCause::InUse, "/dev/ttyUSB0 正被其他程序使用。"},
        {"file", "/dev/ttyUSB0", ENOTTY, kFile, SerialOpenCause::IsFile, "/dev/ttyUSB0 是文件，不是串口。"},
        {"folder", "/dev/serial", ENOTTY, kFolder, SerialOpenCause::IsFolder, "/dev/serial 是文件夹，不是串口。"},
        {"other device", "/dev/null", ENOTTY, kRootOnlyPort, SerialOpenCause::NotAPort, "/dev/null 不是串口。"},
        {"other error", "/dev/ttyUSB0", EIO, kDialoutPort, SerialOpenCause::SystemError,
         "打开 /dev/ttyUSB0 出错：Input/output error（错误 5）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SerialOpenFailure failure = ClassifySerialOpenFailure(c.path, c.error, c.facts);
        EXPECT_EQ(failure.cause, c.cause);
        EXPECT_EQ(failure.path, c.path);
        EXPECT_EQ(SerialOpenFailureText(failure), c.text);
    }
    EXPECT_EQ(SerialOpenFailureText(SerialOpenFailure{}), "");
}

}  // namespace
}  // namespace ostrevan
