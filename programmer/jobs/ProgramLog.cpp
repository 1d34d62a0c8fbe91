#include "ProgramLog.h"

#include "SettingsFileLock.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace brimvo {

std::string ProgramLogPath(const std::string& settingsPath)
{
    const std::size_t slash = settingsPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : settingsPath.substr(0, slash + 1);
    return folder + ProgramLogFileName;
}

std::string ProductionRecordPath(const std::string& settingsPath, const std::string& setting)
{
    if (setting.empty() || setting.front() == '/')
        return setting;
    const std::string log = ProgramLogPath(settingsPath);
    return log.substr(0, log.size() - std::string_view(ProgramLogFileName).size()) + setting;
}

std::string ProgramLogLine(const std::tm& local, std::string_view text)
{
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = stamp;
    line += text;
    line += "\r\n";
    return line;
}

bool AppendProgramLogLine(const std::string& path, std::string_view line, const std::string& settingsPath)
{
    // Made like the settings file beside it, whoever writes first (root with
    // a narrow umask too), so that every user sharing the settings may add lines.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0)
        ShareLikeSettingsFile(fd, settingsPath);
    else if (errno == EEXIST)
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One write with O_APPEND puts the whole line at the end, even when
    // another program appends at the same time.
    bool written = true;
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    const bool synced = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return synced && closed;
}

bool AppendProgramLogNow(const std::string& path, std::string_view text, const std::string& settingsPath)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return AppendProgramLogLine(path, ProgramLogLine(local, text), settingsPath);
}

}  // namespace brimvo
