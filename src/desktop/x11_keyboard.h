#pragma once
// The keys of an X display's keyboard as the desktop presses them: which key
// gives a keysym on the current layout, at which level (plain or with
// Shift), and spare keys (those the layout leaves empty) lent to keysyms the
// layout lacks, so that any character can be typed. Lent keys keep their
// keysym until the keyboard object ends, which gives them back empty: an
// application may read the mapping only when it handles the key, well after
// the key was sent. Only POSIX files include this header.
#include <cstdint>
#include <span>
#include <vector>

#include "desktop/x11_display.h"
#include "desktop/x11_keysyms.h"
#include "util/result.h"

namespace tolvo {

class x11Keyboard {
 public:
  explicit x11Keyboard(x11Display& display) : display_(display) {}
  ~x11Keyboard();
  x11Keyboard(const x11Keyboard&) = delete;
  x11Keyboard& operator=(const x11Keyboard&) = delete;

  struct stroke {
    std::uint8_t keycode = 0;
    bool shift = false;  // the keysym sits at the Shift level of its key
  };

  // Makes keys ready for all of `keysyms` at once, lending spare keys to
  // those the layout lacks while spare keys last, so that a whole text types
  // with one stable mapping.
  Status prepare(std::span<const keysym> keysyms);

  // The key for one keysym: from the layout, a key lent before, or a newly
  // lent one. With every spare key lent, the one lent longest ago is taken
  // back for it, after a pause that gives applications time to read the
  // mapping for the keys sent with it.
  Result<stroke> strokeFor(keysym symbol);

 private:
  struct lentKey {
    std::uint8_t keycode;
    keysym symbol;
  };

  Status readMapping();
  std::optional<stroke> onLayout(keysym symbol) const;
  Status mapKey(std::uint8_t keycode, keysym symbol);

  x11Display& display_;
  std::uint8_t firstKeycode_ = 0;
  int perKeycode_ = 0;
  std::vector<keysym> mapping_;  // perKeycode_ keysyms per key from firstKeycode_ on
  bool mappingRead_ = false;
  std::vector<lentKey> lent_;  // oldest first
};

}  // namespace tolvo
