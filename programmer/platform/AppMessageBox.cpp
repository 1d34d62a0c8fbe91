#include "AppMessageBox.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace brimvo {

namespace {

std::mutex g_handlerMutex;
AppMessageBoxHandler g_handler;

}  // namespace

void SetAppMessageBoxHandler(AppMessageBoxHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

int AppMessageBox(const char* text, const char* caption, unsigned flags)
{
    const std::string textString = text ? text : "";
    const std::string captionString = caption ? caption : "";
    AppMessageBoxHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    // Called outside the lock: the box is modal and may itself raise another.
    if (handler)
        return handler(textString, captionString, flags);
    std::cerr << captionString << ": " << textString << std::endl;
    return 0;
}

}  // namespace brimvo
