/*
 * Turns the listed ports into port menu records with captions and in-use flags, maps a menu
 * position back to a port name, and picks the position to select after the list is rebuilt. The
 * two name tests let one click handler tell port items from baud items by the item's name prefix.
 */
#include "PortMenu.h"

namespace brimvo {

std::string_view InUseWord(int language, bool inUse)
{
    if (language == 0)
        return inUse ? "占用 " : "空闲 ";
    if (language == 1)
        return inUse ? "Used " : "Free ";
    return {};
}

std::vector<TComPortList> BuildPortList(const std::vector<SSerInfo>& ports, int language,
                                        const std::function<bool(const std::string& portName)>& portInUse)
{
    std::vector<TComPortList> list;
    for (const SSerInfo& port : ports) {
        TComPortList record;
        record.PortName = port.PortName;
        // Without a probe, every port is recorded as free.
        record.InUse = portInUse && portInUse(port.PortName) ? 1 : 0;
        // For language values other than 0 and 1 the in-use word is empty, so the caption reads
        // "name : description".
        record.Caption = port.PortName + " : " + std::string(InUseWord(language, record.InUse != 0)) + port.Description;
        list.push_back(record);
    }
    return list;
}

std::string PortNameAt(const std::vector<TComPortList>& list, int portIndex)
{
    if (portIndex < 0 || static_cast<std::size_t>(portIndex) >= list.size())
        return {};
    return list[static_cast<std::size_t>(portIndex)].PortName;
}

int PortIndexAfterRebuild(const std::vector<TComPortList>& list, const std::string& rememberedName)
{
    if (list.empty())
        return -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].PortName == rememberedName)
            return static_cast<int>(i);
    }
    return 0;
}

bool IsPortMenuItemName(std::string_view name)
{
    // "> 15" requires at least one character after the prefix, so a bare "menuComPortList" does
    // not count as an item; the baud test below works the same way with its 7-character prefix.
    return name.size() > 15 && name.substr(0, 15) == "menuComPortList";
}

bool IsBaudMenuItemName(std::string_view name)
{
    return name.size() > 7 && name.substr(0, 7) == "menubps";
}

}  // namespace brimvo
