#pragma once
// One connection to an X display that takes synthetic input (the XTEST
// extension): the screen's root window and size, atoms, window properties,
// fake key, button and pointer events, and a round trip that tells when the
// server has handled them. Errors are values; nothing here can end the
// program, whatever the server does. Only POSIX files include this header.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop.h"
#include "desktop/xcb_library.h"
#include "util/result.h"

namespace tolvo {

// XCB's replies are malloc'ed and freed with free().
struct xcbFree {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using xcbReply = std::unique_ptr<T, xcbFree>;

class x11Display {
 public:
  // Connects to the display `name` (as DISPLAY gives it) and checks that it
  // answers and takes synthetic input; the failure says which of these did
  // not hold.
  static Result<std::unique_ptr<x11Display>> open(const std::string& name);
  ~x11Display();
  x11Display(const x11Display&) = delete;
  x11Display& operator=(const x11Display&) = delete;

  const xcbLibrary& xcb() const { return xcb_; }
  xcb_connection_t* connection() const { return connection_; }
  const xcb_setup_t& setup() const { return *xcb_.xcb_get_setup(connection_); }
  const xcb_screen_t& screen() const { return *screen_; }
  xcb_window_t root() const { return screen_->root; }
  screenSize size() const { return {screen_->width_in_pixels, screen_->height_in_pixels}; }

  // The atom of `name`, asked of the server once per connection; 0 when it
  // cannot be had.
  xcb_atom_t atom(const std::string& name);

  // At most `limit` bytes of a window property; none when it is absent or
  // cannot be read.
  struct property {
    xcb_atom_t type = 0;
    int format = 0;  // 8, 16 or 32 bits per item
    std::string bytes;
  };
  std::optional<property> readProperty(xcb_window_t window, xcb_atom_t name, std::size_t limit);

  // Synthetic input, sent at once and handled in order by the server.
  void key(std::uint8_t keycode, bool press);
  void button(std::uint8_t button, bool press);
  void movePointer(std::int64_t x, std::int64_t y);

  pointerSpot pointer();

  // Returns once the server has handled every request sent before; fails
  // when the connection is gone. Events the server sent meanwhile (keyboard
  // mapping notices, errors of requests nobody waits for) are dropped.
  Status sync();

 private:
  x11Display(const xcbLibrary& xcb, xcb_connection_t* connection, const xcb_screen_t* screen)
      : xcb_(xcb), connection_(connection), screen_(screen) {}

  const xcbLibrary& xcb_;
  xcb_connection_t* connection_;
  const xcb_screen_t* screen_;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

// The error of a display whose connection broke: "the X display closed the
// connection".
Error lostDisplay();

}  // namespace tolvo
