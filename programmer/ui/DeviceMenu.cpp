/*
 * Fills a popup menu from the device table. MenuFor makes each group's sub-menu on first use and
 * keeps it in a map keyed by the full path, so groups such as "C8051F/C8051F30x" and
 * "C8051F/C8051F31x" share one "C8051F" parent. Each device becomes a QAction that is parented to
 * its sub-menu, and clicking it hands that action to the caller's callback.
 */
#include "DeviceMenu.h"

#include "DeviceTree.h"

#include <map>
#include <string>

namespace brimvo {

namespace {

QString Text(std::string_view text)
{
    // The length is passed, so the view needs no terminating null.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The sub-menu of path, made (with its parents) on first use.
QMenu* MenuFor(QMenu* popup, std::map<std::string, QMenu*, std::less<>>& made, std::string_view path)
{
    // The std::less<> comparator lets find take a string_view without building a std::string.
    if (auto found = made.find(path); found != made.end())
        return found->second;
    // Splits at the last '/'. For "A/B/C", the parent "A/B" is made first, which in turn makes "A"
    // directly under popup.
    const std::size_t cut = path.rfind('/');
    QMenu* parent = cut == std::string_view::npos ? popup : MenuFor(popup, made, path.substr(0, cut));
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    auto* menu = new QMenu(parent);
    menu->setObjectName(Text(name));
    menu->setTitle(Text(name));
    parent->addMenu(menu);
    // The key is the full path, so equal last parts under different parents stay separate menus.
    made.emplace(std::string(path), menu);
    return menu;
}

}  // namespace

void FillDeviceMenu(QMenu* popup, const std::function<void(QAction*)>& onDevice)
{
    std::map<std::string, QMenu*, std::less<>> made;
    for (const DeviceGroup& group : DeviceMenuGroups()) {
        QMenu* menu = MenuFor(popup, made, group.Path);
        for (const DeviceLeaf& leaf : group.Leaves) {
            auto* item = new QAction(Text(leaf.Name), menu);
            item->setObjectName(Text(leaf.Name));
            // Hidden devices are still built and keep their object name; they are only not shown.
            item->setVisible(leaf.Shown == Visibility::Shown);
            // menu is the context object, so the connection ends when the menu is deleted;
            // onDevice is copied into the lambda.
            QObject::connect(item, &QAction::triggered, menu, [item, onDevice] { onDevice(item); });
            menu->addAction(item);
        }
        // Appends one action with no text after the group's devices.
        if (group.Empty == EmptyItem::AtTheEnd)
            menu->addAction(new QAction(menu));
    }
}

}  // namespace brimvo
