/*
 * Opens the connection to an X server and wraps its requests in calls of two kinds. Queries wait
 * for their reply and take a null one as failure. Fake input is sent without waiting, so its
 * errors arrive later in the event queue, which sync empties. The object owns the connection, and
 * the screen data it points to lives inside that connection.
 */
#include "desktop/x11_display.h"

#include <algorithm>

#include "util/quote.h"

namespace tolvo {
namespace {

// Coordinates travel as 16-bit numbers.
std::int16_t coordinate(std::int64_t value) {
  // Clamped because a bare cast would wrap: 40000 would become -25536 and land on the opposite
  // side, while here it becomes 32767.
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

}  // namespace

Error lostDisplay() { return fail("the X display closed the connection"); }

Result<std::unique_ptr<x11Display>> x11Display::open(const std::string& name) {
  Result<const xcbLibrary*> loaded = loadXcb();
  if (!loaded) return loaded.error();
  const xcbLibrary& xcb = **loaded;
  int screenNumber = 0;
  xcb_connection_t* connection = xcb.xcb_connect(name.c_str(), &screenNumber);
  // xcb_connect returns a connection object even on failure, so the error has to be asked for, and
  // the object still has to be disconnected.
  if (xcb.xcb_connection_has_error(connection)) {
    xcb.xcb_disconnect(connection);
    return fail("the X display " + quote(name) + " does not answer");
  }
  xcb_screen_iterator_t screens = xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
    ++screens.data;
    --screens.rem;
  }
  if (screens.rem < 1) {
    xcb.xcb_disconnect(connection);
    return fail("the X display " + quote(name) + " has no such screen");
  }
  // From here the object owns the connection, so the failure below closes it through the
  // destructor, where the earlier ones disconnect by hand. The constructor is private, which rules
  // out make_unique.
  std::unique_ptr<x11Display> display(new x11Display(xcb, connection, screens.data));
  const xcbReply<xcb_test_get_version_reply_t> xtest(
      xcb.xcb_test_get_version_reply(connection, xcb.xcb_test_get_version(connection, 2, 2), nullptr));
  // Only the presence of a reply is tested, not the version in it.
  if (!xtest) return fail("the X display " + quote(name) + " takes no synthetic input (no XTEST extension)");
  return display;
}

x11Display::~x11Display() { xcb_.xcb_disconnect(connection_); }

xcb_atom_t x11Display::atom(const std::string& name) {
  if (const auto known = atoms_.find(name); known != atoms_.end()) return known->second;
  const xcbReply<xcb_intern_atom_reply_t> reply(xcb_.xcb_intern_atom_reply(
      connection_, xcb_.xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  // Failures are not remembered, so a later call asks the server again.
  if (atom != XCB_ATOM_NONE) atoms_.emplace(name, atom);
  return atom;
}

std::optional<x11Display::property> x11Display::readProperty(xcb_window_t window, xcb_atom_t name, std::size_t limit) {
  if (name == XCB_ATOM_NONE) return std::nullopt;
  // The request counts in units of 4 bytes, so the limit is rounded up: 10 bytes ask for 3 units,
  // up to 12 bytes, and the resize below cuts the result back to 10.
  const auto longs = static_cast<std::uint32_t>((limit + 3) / 4);
  const xcbReply<xcb_get_property_reply_t> reply(xcb_.xcb_get_property_reply(
      connection_, xcb_.xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr));
  // A missing property is not an error in X: the reply arrives with type none.
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const int length = xcb_.xcb_get_property_value_length(reply.get());
  const auto* value = static_cast<const char*>(xcb_.xcb_get_property_value(reply.get()));
  std::string bytes(value, static_cast<std::size_t>(std::max(length, 0)));
  if (bytes.size() > limit) bytes.resize(limit);
  return property{reply->type, reply->format, std::move(bytes)};
}

void x11Display::key(std::uint8_t keycode, bool press) {
  xcb_.xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0,
                           0, XCB_NONE);
  // XCB buffers requests; without the flush the event could sit there through the pauses callers
  // place between events.
  xcb_.xcb_flush(connection_);
}

void x11Display::button(std::uint8_t number, bool press) {
  xcb_.xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME,
                           XCB_NONE, 0, 0, XCB_NONE);
  xcb_.xcb_flush(connection_);
}

void x11Display::movePointer(std::int64_t x, std::int64_t y) {
  // Detail 0: absolute coordinates on the root window's screen.
  xcb_.xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), coordinate(x), coordinate(y),
                           XCB_NONE);
  xcb_.xcb_flush(connection_);
}

pointerSpot x11Display::pointer() {
  const xcbReply<xcb_query_pointer_reply_t> reply(
      xcb_.xcb_query_pointer_reply(connection_, xcb_.xcb_query_pointer(connection_, root()), nullptr));
  // Coordinates count only when the pointer is on this root window's screen; otherwise the default
  // spot is returned.
  if (!reply || !reply->same_screen) return {};
  return {reply->root_x, reply->root_y, true};
}

Status x11Display::sync() {
  // The focus itself is not used. The server handles a connection's requests in order, so any
  // reply proves that the earlier ones are done.
  const xcbReply<xcb_get_input_focus_reply_t> reply(
      xcb_.xcb_get_input_focus_reply(connection_, xcb_.xcb_get_input_focus(connection_), nullptr));
  // Each event is freed as the loop moves on; left unread, they would pile up in memory for as
  // long as the connection lives.
  while (xcbReply<xcb_generic_event_t> dropped{xcb_.xcb_poll_for_event(connection_)}) {
  }
  if (!reply || xcb_.xcb_connection_has_error(connection_)) return lostDisplay();
  return {};
}

}  // namespace tolvo
