#pragma once

// The port and baud menus' records and rules, apart from the menu widgets.

#include "SerialPortList.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvo {

// One listed port, in menu order.
struct TComPortList {
    std::string PortName;
    std::string Caption;  // port name, " : ", the in-use word, the description
    std::uint8_t InUse = 0;
    std::uint8_t Spare = 0;
};

struct BaudItem {
    const char* Name;
    const char* Caption;
};

inline constexpr std::array<BaudItem, 14> BaudItems = {{
    {"menubps460800", "460800"}, {"menubps256000", "256000"}, {"menubps230400", "230400"},
    {"menubps128000", "128000"}, {"menubps115200", "115200"}, {"menubps76800", "76800"},
    {"menubps57600", "57600"},   {"menubps38400", "38400"},   {"menubps19200", "19200"},
    {"menubps14400", "14400"},   {"menubps9600", "9600"},     {"menubps4800", "4800"},
    {"menubps1200", "1200"},     {"menubps600", "600"},
}};
inline constexpr int DefaultBaudIndex = 4;  // 115200

// "占用 "/"空闲 " (0), "Used "/"Free " (1), nothing for other languages.
std::string_view InUseWord(int language, bool inUse);

// One record per port in order. portInUse is asked about each port; without
// it (the engine holds a port) every port counts as free.
std::vector<TComPortList> BuildPortList(const std::vector<SSerInfo>& ports, int language,
                                        const std::function<bool(const std::string& portName)>& portInUse);

// The name at portIndex, or empty when portIndex is outside the list.
std::string PortNameAt(const std::vector<TComPortList>& list, int portIndex);

// After a rebuild: the remembered port where it is still listed, else the
// first port; -1 for an empty list.
int PortIndexAfterRebuild(const std::vector<TComPortList>& list, const std::string& rememberedName);

// Menu items of the port menu are named "menuComPortList" + index; the baud
// items "menubps" + speed. These tell a click handler whether the item is one.
bool IsPortMenuItemName(std::string_view name);
bool IsBaudMenuItemName(std::string_view name);

}  // namespace brimvo
