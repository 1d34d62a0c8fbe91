#pragma once

// What the handheld operations need from the window, and the handheld they
// work on. The window implements the host; tests record what it is told.

#include "DiskLink.h"
#include "EngineText.h"

#include <string>

namespace brimvo {

class HandheldHost {
public:
    virtual ~HandheldHost() = default;
    // The window's LanguageIndex: 0 Chinese, anything else English.
    virtual int Language() const = 0;
    // Lines of the result list.
    virtual void AddLine(const std::string& line) = 0;
    virtual void ClearLines() = 0;
    // The handheld's id, or the not-found text, in edLoaderName.
    virtual void ShowLoaderName(const std::string& text) = 0;
};

// The disks searched and what the last search found.
struct HandheldSession {
    DiskSystem& Disks;
    TDiskInfo& Info;
    HandheldGeometry& Geometry;
};

std::string NotFoundText(int language);

// Why a handheld that seems attached cannot be used (HandheldOpenFailure),
// with the remedy, in the language; empty when there is no such handheld.
std::string HandheldOpenFailureText(DiskSystem& disks, int language);

// A "mini" handheld: one project slot and one update slot.
bool IsMiniHandheld(const TDiskInfo& info);

// FindHandheld, then EnableUserWrite; true when both succeeded.
bool FindAndEnableWrite(HandheldSession& session);

// FindHandheld, then EnableUserWrite. When either fails the not-found text
// goes into edLoaderName, and also into the result list when asked; why a
// handheld that seems attached cannot be used always goes there.
bool SearchAndEnableWrite(HandheldHost& host, HandheldSession& session, bool lineWhenNotFound);

}  // namespace brimvo
