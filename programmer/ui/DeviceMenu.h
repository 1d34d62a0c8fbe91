#pragma once

// Builds the device popup from the device tree: a sub-menu per group, named
// by its last path part, and an item per device whose component name and
// caption are the device type.

#include <QAction>
#include <QMenu>

#include <functional>

namespace brimvo {

// onDevice runs with the clicked device item (PutCaptionToedClick).
void FillDeviceMenu(QMenu* popup, const std::function<void(QAction*)>& onDevice);

}  // namespace brimvo
