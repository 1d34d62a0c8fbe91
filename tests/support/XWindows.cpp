#include "XWindows.h"

#include "WaitFor.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

constexpr auto StartLimit = std::chrono::seconds(20);

// One connection to the X server per question: the program under test
// changes the server's state in between.
class XConnection {
public:
    XConnection() : connection_(xcb_connect(nullptr, &screenNumber_))
    {
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            throw std::runtime_error("cannot connect to the X server");
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber_; ++i)
            xcb_screen_next(&screens);
        root_ = screens.data->root;
    }
    ~XConnection() { xcb_disconnect(connection_); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* Get() const { return connection_; }
    xcb_window_t Root() const { return root_; }

    xcb_atom_t Atom(const char* name) const
    {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::string(name).size()), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        xcb_atom_t atom = XCB_ATOM_NONE;
        if (reply != nullptr)
            atom = reply->atom;
        std::free(reply);
        return atom;
    }

    // The property's values of 8 or 32 bits, as bytes.
    std::vector<std::uint8_t> Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
    {
        const xcb_get_property_cookie_t cookie = xcb_get_property(connection_, 0, window, property, type, 0, 1024);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        std::vector<std::uint8_t> bytes;
        if (reply != nullptr) {
            const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
            bytes.assign(data, data + xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return bytes;
    }

    std::vector<std::uint32_t> Cardinals(xcb_window_t window, const char* property, xcb_atom_t type) const
    {
        const std::vector<std::uint8_t> bytes = Property(window, Atom(property), type);
        std::vector<std::uint32_t> values(bytes.size() / 4);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = *reinterpret_cast<const std::uint32_t*>(bytes.data() + 4 * i);
        return values;
    }

    bool WindowManagerRuns() const { return !Cardinals(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(); }

private:
    int screenNumber_ = 0;
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

bool Viewable(const XConnection& x, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(x.Get(), xcb_get_window_attributes(x.Get(), window), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE && reply->override_redirect == 0;
    std::free(reply);
    return viewable;
}

bool HasClass(const XConnection& x, xcb_window_t window, const std::string& wmClass)
{
    // WM_CLASS: the instance name, then the class name, each ending in NUL.
    const std::vector<std::uint8_t> bytes = x.Property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t second = text.find('\0');
    return second != std::string::npos && text.substr(second + 1, wmClass.size() + 1) == wmClass + '\0';
}

std::optional<xcb_window_t> FindIn(const XConnection& x, xcb_window_t parent, const std::string& wmClass)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.Get(), xcb_query_tree(x.Get(), parent), nullptr);
    if (tree == nullptr)
        return std::nullopt;
    std::optional<xcb_window_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        if (HasClass(x, children[i], wmClass)) {
            if (Viewable(x, children[i]))
                found = children[i];
        } else {
            found = FindIn(x, children[i], wmClass);
        }
    }
    std::free(tree);
    return found;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const XFrame& frame)
{
    return out << "frame " << frame.FrameWidth << "x" << frame.FrameHeight << " at " << frame.Left << "," << frame.Top
               << " (inside " << frame.ClientWidth << "x" << frame.ClientHeight << ")";
}

std::optional<std::uint32_t> FindProgramWindow(const std::string& wmClass)
{
    const XConnection x;
    return FindIn(x, x.Root(), wmClass);
}

std::optional<XFrame> WindowFrame(std::uint32_t window)
{
    const XConnection x;
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(x.Get(), xcb_get_geometry(x.Get(), window), nullptr);
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
        x.Get(), xcb_translate_coordinates(x.Get(), window, x.Root(), 0, 0), nullptr);
    std::optional<XFrame> frame;
    const std::vector<std::uint32_t> extents = x.Cardinals(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    const bool framed = extents.size() == 4 || !x.WindowManagerRuns();
    if (size != nullptr && place != nullptr && framed) {
        const auto edge = [&extents](std::size_t i) { return extents.empty() ? 0 : static_cast<int>(extents[i]); };
        frame = XFrame{place->dst_x - edge(0), place->dst_y - edge(2), size->width + edge(0) + edge(1),
                       size->height + edge(2) + edge(3), size->width, size->height};
    }
    std::free(size);
    std::free(place);
    return frame;
}

namespace {

// Sends a client message of type about window with its 32-bit data, to
// destination (the window itself, or the root for the window manager) with
// the event mask given. True when the server took it.
bool SendClientMessage(const XConnection& x, std::uint32_t window, std::uint32_t destination, std::uint32_t mask,
                       const char* type, const std::array<std::uint32_t, 5>& data)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.Atom(type);
    std::copy(data.begin(), data.end(), message.data.data32);
    const xcb_void_cookie_t sent =
        xcb_send_event_checked(x.Get(), 0, destination, mask, reinterpret_cast<const char*>(&message));
    xcb_generic_error_t* error = xcb_request_check(x.Get(), sent);
    std::free(error);
    return error == nullptr;
}

}  // namespace

bool AskToClose(std::uint32_t window)
{
    const XConnection x;
    return SendClientMessage(x, window, window, XCB_EVENT_MASK_NO_EVENT, "WM_PROTOCOLS",
                             {x.Atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME, 0, 0, 0});
}

bool AskToMaximise(std::uint32_t window, bool maximised)
{
    const XConnection x;
    // Add or remove both states, as a user's tool asks (source 2).
    return SendClientMessage(x, window, x.Root(),
                             XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, "_NET_WM_STATE",
                             {maximised ? 1u : 0u, x.Atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                              x.Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2, 0});
}

WindowManager::WindowManager()
    : process_(std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"}))
{
    if (!WaitFor([] { return XConnection().WindowManagerRuns(); }, StartLimit))
        throw std::runtime_error("openbox did not take the screen (is it installed?)");
}

}  // namespace testsupport
