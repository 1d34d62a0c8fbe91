#pragma once

// The device popup's tree as data: every sub-menu in menu order, with its
// device items. Each item names the chip family whose option bytes the
// handheld project builder puts into a project for that device.

#include <string_view>
#include <vector>

namespace brimvo {

// The families of the project builder, each known by the beginning of the
// device type ("STM8L15", ...); Plain devices carry no option bytes.
enum class ProjectFamily { Plain, Pic18, At, Stm32F, Stm8S, Stm8L15, Stm8L10, Lpc, P89Lpc9 };

enum class Visibility { Shown, Hidden };

struct DeviceLeaf {
    std::string_view Name;  // component name and caption: the device type
    ProjectFamily Family;
    Visibility Shown = Visibility::Shown;
};

enum class EmptyItem { None, AtTheEnd };

struct DeviceGroup {
    // The sub-menu, its parents first, "/" between levels ("ST/STM32F101").
    // A parent that has no items of its own comes into being with its first
    // sub-menu; a sub-menu follows its parent's items.
    std::string_view Path;
    std::vector<DeviceLeaf> Leaves;
    // An item without a caption that does nothing.
    EmptyItem Empty = EmptyItem::None;
};

const std::vector<DeviceGroup>& DeviceMenuGroups();

}  // namespace brimvo
