#include "serial_open_failure.h"

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sys/stat.h>

namespace ostrevan {

namespace {

SerialOpenCause CauseOfErrno(int error)
{
    if (error == ENOENT || error == ENODEV || error == ENXIO)
        return SerialOpenCause::NoSuchDevice;
    if (error == EISDIR)
        return SerialOpenCause::IsFolder;
    if (error == ENOTTY)
        return SerialOpenCause::NotAPort;
    if (error == EBUSY || error == EWOULDBLOCK)
        return SerialOpenCause::InUse;
    if (error == EACCES || error == EPERM)
        return SerialOpenCause::PermissionDenied;
    return SerialOpenCause::SystemError;
}

std::string OwningGroup(gid_t gid)
{
    char buffer[16384];
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->gr_name;
    return std::to_string(gid);
}

}  // namespace

SerialOpenFailure ClassifySerialOpenFailure(const std::string& path, int error, const SerialPathFacts& facts)
{
    SerialOpenFailure failure{CauseOfErrno(error), path, error, ""};
    // The kind of thing at the path outweighs the error its open gave.
    if (!facts.exists && failure.cause != SerialOpenCause::PermissionDenied)
        failure.cause = SerialOpenCause::NoSuchDevice;
    else if (facts.isFolder)
        failure.cause = SerialOpenCause::IsFolder;
    else if (facts.isFile)
        failure.cause = SerialOpenCause::IsFile;
    if (failure.cause == SerialOpenCause::PermissionDenied && facts.groupMayReadWrite)
        failure.group = facts.group;
    return failure;
}

SerialPathFacts ReadSerialPathFacts(const std::string& path)
{
    struct stat info {};
    SerialPathFacts facts;
    if (stat(path.c_str(), &info) != 0)
        return facts;
    facts.exists = true;
    facts.isFolder = S_ISDIR(info.st_mode);
    facts.isFile = S_ISREG(info.st_mode);
    facts.group = OwningGroup(info.st_gid);
    facts.groupMayReadWrite = (info.st_mode & S_IRGRP) != 0 && (info.st_mode & S_IWGRP) != 0;
    return facts;
}

std::string SerialOpenFailureText(const SerialOpenFailure& failure)
{
    const std::string& path = failure.path;
    switch (failure.cause) {
    case SerialOpenCause::None:
        return "";
    case SerialOpenCause::NoSuchDevice:
        return "没有此设备：" + path + "。";
    case SerialOpenCause::IsFile:
        return path + " 是文件，不是串口。";
    case SerialOpenCause::IsFolder:
        return path + " 是文件夹，不是串口。";
    case SerialOpenCause::NotAPort:
        return path + " 不是串口。";
    case SerialOpenCause::InUse:
        return path + " 正被其他程序使用。";
    case SerialOpenCause::PermissionDenied:
        if (failure.group.empty())
            return "没有权限打开 " + path + "，也没有哪个组的成员可以打开它。";
        return "没有权限打开 " + path + "。它属于 " + failure.group + " 组：请运行 sudo usermod -aG " + failure.group
               + " $USER，然后注销并重新登录。";
    case SerialOpenCause::SystemError:
        break;
    }
    const char* description = strerrordesc_np(failure.error);
    return "打开 " + path + " 出错：" + (description ? description : "未知错误") + "（错误 "
           + std::to_string(failure.error) + "）。";
}

}  // namespace ostrevan
