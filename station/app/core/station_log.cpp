/*
 * Points log4cpp's root category at one file per day and forwards text to it at info, debug or
 * warning priority.
 */
#include "station_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <log4cpp/Category.hh>
#include <log4cpp/FileAppender.hh>
#include <log4cpp/PatternLayout.hh>

namespace ostrevan {

std::string StationLogPath(const std::string& logFolder, const std::tm& day)
{
    char name[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets; month and day are
    // zero-padded to two digits.
    std::snprintf(name, sizeof name, "%d_%02d_%02d.log", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    return logFolder + "/" + name;
}

bool SetUpStationLog(const std::string& logFolder, const std::tm& day)
{
    log4cpp::Category& root = log4cpp::Category::getRoot();
    root.removeAllAppenders();
    root.setPriority(log4cpp::Priority::DEBUG);
    const std::string path = StationLogPath(logFolder, day);
    // The file is opened and closed once to create it with mode 0644 and learn whether it is
    // writable before any appender is built; appenders were already removed, so a failure here
    // leaves none.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    auto* appender = new log4cpp::FileAppender("FileAppender", path, true, 0644);
    auto* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%d: %p %c %x: %m%n");
    appender->setLayout(layout);
    root.addAppender(appender);
    return true;
}

void ShutDownStationLog()
{
    log4cpp::Category::shutdown();
}

void LogInfo(const std::string& text)
{
    log4cpp::Category::getRoot().info(text);
}

void LogDebug(const std::string& text)
{
    log4cpp::Category::getRoot().debug(text);
}

void LogWarning(const std::string& text)
{
    log4cpp::Category::getRoot().warn(text);
}

}  // namespace ostrevan
