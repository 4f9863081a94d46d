#include "desktop/x11_windows.h"

#include <algorithm>
#include <cstring>

#include "util/control_characters.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::size_t titleLimit = 2048;       // bytes of a title property read
constexpr std::size_t windowListLimit = 4096;  // windows of a client list read

// The window ids (32-bit items) of a property.
std::vector<xcb_window_t> windowIds(const std::optional<x11Display::property>& property) {
  std::vector<xcb_window_t> ids;
  if (!property || property->format != 32) return ids;
  ids.resize(property->bytes.size() / 4);
  std::memcpy(ids.data(), property->bytes.data(), ids.size() * 4);
  return ids;
}

// The window manager's check window names itself when a manager that keeps
// the standard hints runs.
bool windowManagerRuns(x11Display& display) {
  const xcb_atom_t check = display.atom("_NET_SUPPORTING_WM_CHECK");
  const std::vector<xcb_window_t> fromRoot = windowIds(display.readProperty(display.root(), check, 4));
  if (fromRoot.empty() || fromRoot[0] == XCB_NONE) return false;
  const std::vector<xcb_window_t> fromItself = windowIds(display.readProperty(fromRoot[0], check, 4));
  return !fromItself.empty() && fromItself[0] == fromRoot[0] &&
         display.readProperty(display.root(), display.atom("_NET_CLIENT_LIST"), 4);
}

// Latin-1 bytes (WM_NAME of type STRING) as UTF-8.
std::string latin1ToUtf8(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) utf8::append(text, static_cast<unsigned char>(byte));
  return text;
}

// One line of text: every control character a blank, invalid UTF-8 replaced,
// blanks at both ends removed.
std::string cleanTitle(std::string_view raw) {
  std::string text;
  for (std::size_t pos = 0; pos < raw.size();) {
    const utf8::Decoded decoded = utf8::decode(raw, pos);
    pos += decoded.length;
    const char32_t cp = decoded.codePoint;
    utf8::append(text, isControlCharacter(cp) ? U' ' : cp);
  }
  return std::string(trimSpace(text));
}

std::string ownTitle(x11Display& display, xcb_window_t window) {
  if (auto name = display.readProperty(window, display.atom("_NET_WM_NAME"), titleLimit); name && !name->bytes.empty())
    return cleanTitle(name->bytes);
  const auto name = display.readProperty(window, XCB_ATOM_WM_NAME, titleLimit);
  if (!name) return "";
  return cleanTitle(name->type == XCB_ATOM_STRING ? latin1ToUtf8(name->bytes) : name->bytes);
}

struct tree {
  xcb_window_t parent = XCB_NONE;
  std::vector<xcb_window_t> children;  // bottom to top
};

std::optional<tree> treeOf(x11Display& display, xcb_window_t window) {
  const xcbLibrary& xcb = display.xcb();
  const xcbReply<xcb_query_tree_reply_t> reply(
      xcb.xcb_query_tree_reply(display.connection(), xcb.xcb_query_tree(display.connection(), window), nullptr));
  if (!reply) return std::nullopt;
  const xcb_window_t* children = xcb.xcb_query_tree_children(reply.get());
  return tree{reply->parent, {children, children + xcb.xcb_query_tree_children_length(reply.get())}};
}

bool viewable(x11Display& display, xcb_window_t window) {
  const xcbLibrary& xcb = display.xcb();
  const xcbReply<xcb_get_window_attributes_reply_t> reply(xcb.xcb_get_window_attributes_reply(
      display.connection(), xcb.xcb_get_window_attributes(display.connection(), window), nullptr));
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window's rectangle on the screen, with the frame the window manager
// puts around it where it says how wide that is.
bool placeWindow(x11Display& display, x11Window& window) {
  const xcbLibrary& xcb = display.xcb();
  xcb_connection_t* connection = display.connection();
  const xcbReply<xcb_get_geometry_reply_t> geometry(
      xcb.xcb_get_geometry_reply(connection, xcb.xcb_get_geometry(connection, window.id), nullptr));
  const xcbReply<xcb_translate_coordinates_reply_t> origin(xcb.xcb_translate_coordinates_reply(
      connection, xcb.xcb_translate_coordinates(connection, window.id, display.root(), 0, 0), nullptr));
  if (!geometry || !origin) return false;
  window.x = origin->dst_x;
  window.y = origin->dst_y;
  window.width = geometry->width;
  window.height = geometry->height;
  const auto frame = display.readProperty(window.id, display.atom("_NET_FRAME_EXTENTS"), 16);
  if (frame && frame->format == 32 && frame->bytes.size() == 16) {
    std::uint32_t extents[4];  // left, right, top, bottom
    std::memcpy(extents, frame->bytes.data(), sizeof extents);
    window.x -= static_cast<int>(extents[0]);
    window.y -= static_cast<int>(extents[2]);
    window.width += static_cast<int>(extents[0] + extents[1]);
    window.height += static_cast<int>(extents[2] + extents[3]);
  }
  return true;
}

// The top-level windows front to back: the window manager's clients, or the
// root window's mapped children.
std::vector<xcb_window_t> topLevels(x11Display& display) {
  if (windowManagerRuns(display)) {
    std::vector<xcb_window_t> stacked =
        windowIds(display.readProperty(display.root(), display.atom("_NET_CLIENT_LIST_STACKING"), windowListLimit * 4));
    if (!stacked.empty()) {
      std::reverse(stacked.begin(), stacked.end());
      return stacked;
    }
    return windowIds(display.readProperty(display.root(), display.atom("_NET_CLIENT_LIST"), windowListLimit * 4));
  }
  std::optional<tree> root = treeOf(display, display.root());
  if (!root) return {};
  std::vector<xcb_window_t> shown;
  for (auto it = root->children.rbegin(); it != root->children.rend(); ++it)
    if (viewable(display, *it)) shown.push_back(*it);
  return shown;
}

}  // namespace

std::string windowTitle(x11Display& display, xcb_window_t window) {
  if (std::string title = ownTitle(display, window); !title.empty()) return title;
  // A frame of a window manager without the standard hints: the client
  // inside carries the title.
  if (const std::optional<tree> inside = treeOf(display, window))
    for (auto it = inside->children.rbegin(); it != inside->children.rend(); ++it)
      if (std::string title = ownTitle(display, *it); !title.empty()) return title;
  return "";
}

std::vector<x11Window> visibleWindows(x11Display& display) {
  std::vector<x11Window> windows;
  for (const xcb_window_t id : topLevels(display)) {
    x11Window window{id, windowTitle(display, id)};
    if (!window.title.empty() && placeWindow(display, window)) windows.push_back(std::move(window));
  }
  return windows;
}

xcb_window_t activeWindowOf(x11Display& display) {
  if (windowManagerRuns(display)) {
    const std::vector<xcb_window_t> active =
        windowIds(display.readProperty(display.root(), display.atom("_NET_ACTIVE_WINDOW"), 4));
    return active.empty() ? XCB_NONE : active[0];
  }
  const xcbLibrary& xcb = display.xcb();
  const xcbReply<xcb_get_input_focus_reply_t> focus(
      xcb.xcb_get_input_focus_reply(display.connection(), xcb.xcb_get_input_focus(display.connection()), nullptr));
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
      focus->focus == display.root())
    return XCB_NONE;
  // The focus may sit in a child window: climb to the root window's child.
  xcb_window_t window = focus->focus;
  for (int depth = 0; depth < 64; ++depth) {
    const std::optional<tree> up = treeOf(display, window);
    if (!up || up->parent == XCB_NONE) return XCB_NONE;
    if (up->parent == display.root()) return window;
    window = up->parent;
  }
  return XCB_NONE;
}

Status activateWindow(x11Display& display, xcb_window_t window) {
  const xcbLibrary& xcb = display.xcb();
  xcb_connection_t* connection = display.connection();
  if (windowManagerRuns(display)) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = display.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // the request comes from a pager-like tool, which managers obey
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = activeWindowOf(display);
    const xcbReply<xcb_generic_error_t> error(xcb.xcb_request_check(
        connection,
        xcb.xcb_send_event_checked(connection, 0, display.root(),
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&message))));
    if (error) return fail("the window manager refused to bring the window forward");
    return {};
  }
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  const xcbReply<xcb_generic_error_t> raised(xcb.xcb_request_check(
      connection, xcb.xcb_configure_window_checked(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above)));
  const xcbReply<xcb_generic_error_t> focused(xcb.xcb_request_check(
      connection, xcb.xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
  if (raised || focused) return fail("the X display refused to bring the window forward");
  return {};
}

}  // namespace tolvo
