/*
 * Shared steps of the handheld operations: a search followed by user write enable, and the lines
 * that explain a failure to the operator.
 */
#include "HandheldHost.h"

namespace brimvo {

std::string NotFoundText(int language)
{
    return LanguageLine(language, "未找到手持机", "Pocklar Not Found!!!");
}

std::string HandheldOpenFailureText(DiskSystem& disks, int language)
{
    return PortOpenFailureText(HandheldOpenFailure(disks), language);
}

bool IsMiniHandheld(const TDiskInfo& info)
{
    return info.DeviceTypeName.starts_with("mini");
}

bool FindAndEnableWrite(HandheldSession& session)
{
    return FindHandheld(session.Disks, session.Info, session.Geometry) == 0 &&
           EnableUserWrite(session.Disks, session.Info) == 0;
}

// On failure the not-found text always goes to the loader name; a cause line is added only when a
// disk of the handheld's size would not open.
bool SearchAndEnableWrite(HandheldHost& host, HandheldSession& session, bool lineWhenNotFound)
{
    if (FindAndEnableWrite(session))
        return true;
    const std::string text = NotFoundText(host.Language());
    host.ShowLoaderName(text);
    if (lineWhenNotFound)
        host.AddLine(text);
    const std::string cause = HandheldOpenFailureText(session.Disks, host.Language());
    if (!cause.empty())
        host.AddLine(cause);
    return false;
}

}  // namespace brimvo
