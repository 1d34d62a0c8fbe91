#pragma once

// A window stand-in for the handheld operations: it records the result
// list and edLoaderName. And one simulated handheld with the session the
// operations work on.

#include "Handheld.h"
#include "HandheldHost.h"
#include "SimDisks.h"

#include <string>
#include <vector>

namespace handheldtest {

class RecordingHost : public brimvo::HandheldHost {
public:
    int language = 1;
    std::vector<std::string> lines;
    std::string loaderName;

    int Language() const override { return language; }
    void AddLine(const std::string& line) override { lines.push_back(line); }
    void ClearLines() override { lines.clear(); }
    void ShowLoaderName(const std::string& text) override { loaderName = text; }
};

struct SimHandheld {
    explicit SimHandheld(handheldsim::HandheldSettings settings = {}) : handheld(std::move(settings))
    {
        disks.Add(handheld);
    }

    handheldsim::Handheld handheld;
    SimDisks disks;
    brimvo::TDiskInfo info;
    brimvo::HandheldGeometry geometry;
    brimvo::HandheldSession session{disks, info, geometry};
};

}  // namespace handheldtest
