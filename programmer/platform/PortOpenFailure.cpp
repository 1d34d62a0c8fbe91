#include "PortOpenFailure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {

namespace {

PortOpenCause CauseOfError(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortOpenCause::NoSuchDevice;
    case EISDIR:
        return PortOpenCause::IsFolder;
    case ENOTTY:
    case ENOTBLK:
        return PortOpenCause::WrongDevice;
    case EBUSY:
    case EWOULDBLOCK:
        return PortOpenCause::InUse;
    case EACCES:
    case EPERM:
        return PortOpenCause::PermissionDenied;
    default:
        return PortOpenCause::SystemError;
    }
}

std::string GroupName(gid_t gid)
{
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 1048576)
        buffer.resize(buffer.size() * 2);
    return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

std::string SystemErrorText(int error)
{
    const char* text = strerrordesc_np(error);
    return text != nullptr ? text : "error " + std::to_string(error);
}

std::string PermissionText(const PortOpenFailure& f, bool chinese)
{
    const std::string usermod = "sudo usermod -aG " + f.Group + " $USER";
    if (f.Device == OpenedDevice::Disk && f.Group != "plugdev") {
        // Without the rule the disk belongs to a group that no user should join.
        // The package installs the rule; a copy run from a checkout needs it copied there by hand.
        return chinese
            ? "没有权限打开 " + f.Path + "。手持编程器的 udev 规则未生效：brimvo 软件包将它装在 "
              "/usr/lib/udev/rules.d/60-brimvo-handheld.rules（从源码运行时请把 udev/60-brimvo-handheld.rules "
              "复制到 /etc/udev/rules.d，见 README）；它把磁盘交给坐在这台电脑前的用户和 plugdev 组。"
            : f.Path + ": permission denied. The handheld's udev rule is not in place: the brimvo package installs it "
              "as /usr/lib/udev/rules.d/60-brimvo-handheld.rules (from a checkout, copy udev/60-brimvo-handheld.rules "
              "into /etc/udev/rules.d, see the README); it gives the disk to the user at the seat and to the group "
              "plugdev.";
    }
    if (f.Group.empty()) {
        return chinese ? "没有权限打开 " + f.Path + "，也没有哪个组的成员可以打开它。"
                       : f.Path + ": permission denied, and no group's members may open it.";
    }
    return chinese ? "没有权限打开 " + f.Path + "。它属于 " + f.Group + " 组：请运行 " + usermod + "，然后注销并重新登录。"
                   : f.Path + ": permission denied. It belongs to the group " + f.Group + ": run " + usermod
                         + ", then log out and log in again.";
}

std::string ChineseText(const PortOpenFailure& f)
{
    const std::string what = f.Device == OpenedDevice::Disk ? "磁盘" : "串口";
    switch (f.Cause) {
    case PortOpenCause::None:
        return {};
    case PortOpenCause::NoSuchDevice:
        return "没有此设备：" + f.Path + "。";
    case PortOpenCause::IsFile:
        return f.Path + " 是文件，不是" + what + "。";
    case PortOpenCause::IsFolder:
        return f.Path + " 是文件夹，不是" + what + "。";
    case PortOpenCause::WrongDevice:
        return f.Path + " 不是" + what + "。";
    case PortOpenCause::InUse:
        return f.Path + " 正被其他程序使用。";
    case PortOpenCause::PermissionDenied:
        return PermissionText(f, true);
    case PortOpenCause::SystemError:
        break;
    }
    return "打开 " + f.Path + " 出错：" + SystemErrorText(f.Error) + "（错误 " + std::to_string(f.Error) + "）。";
}

std::string EnglishText(const PortOpenFailure& f)
{
    const std::string what = f.Device == OpenedDevice::Disk ? "a disk" : "a serial port";
    switch (f.Cause) {
    case PortOpenCause::None:
        return {};
    case PortOpenCause::NoSuchDevice:
        return f.Path + ": no such device.";
    case PortOpenCause::IsFile:
        return f.Path + " is a file, not " + what + ".";
    case PortOpenCause::IsFolder:
        return f.Path + " is a folder, not " + what + ".";
    case PortOpenCause::WrongDevice:
        return f.Path + " is not " + what + ".";
    case PortOpenCause::InUse:
        return f.Path + " is in use by another program.";
    case PortOpenCause::PermissionDenied:
        return PermissionText(f, false);
    case PortOpenCause::SystemError:
        break;
    }
    return f.Path + ": " + SystemErrorText(f.Error) + " (error " + std::to_string(f.Error) + ").";
}

}  // namespace

PortOpenFailure ClassifyPortOpenFailure(OpenedDevice device, const std::string& path, int error,
                                        const PathFacts& facts)
{
    PortOpenFailure failure{PortOpenCause::SystemError, device, path, error, {}};
    // What the path is tells more than the error an open of it gave.
    if (!facts.Exists)
        failure.Cause = error == EACCES || error == EPERM ? PortOpenCause::PermissionDenied : PortOpenCause::NoSuchDevice;
    else if (facts.IsFolder)
        failure.Cause = PortOpenCause::IsFolder;
    else if (facts.IsRegularFile)
        failure.Cause = PortOpenCause::IsFile;
    else
        failure.Cause = CauseOfError(error);
    if (failure.Cause == PortOpenCause::PermissionDenied && facts.GroupMayReadWrite)
        failure.Group = facts.Group;
    return failure;
}

PathFacts ReadPathFacts(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    PathFacts facts;
    facts.Exists = true;
    facts.IsFolder = S_ISDIR(st.st_mode);
    facts.IsRegularFile = S_ISREG(st.st_mode);
    facts.Group = GroupName(st.st_gid);
    facts.GroupMayReadWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return facts;
}

PortOpenFailure DescribePortOpenFailure(OpenedDevice device, const std::string& path, int error)
{
    // A port named by a path outside /dev is reached as /dev/../path: the
    // user is told of the path they gave.
    const std::string named = std::filesystem::path(path).lexically_normal().string();
    return ClassifyPortOpenFailure(device, named, error, ReadPathFacts(path));
}

std::string PortOpenFailureText(const PortOpenFailure& failure, int language)
{
    return language == 0 ? ChineseText(failure) : EnglishText(failure);
}

}  // namespace brimvo
