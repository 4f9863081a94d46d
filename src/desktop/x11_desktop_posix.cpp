/*
 * Turns desktop actions into synthetic events and window requests on one X connection, and reads
 * windows, pointer and pixels back over it. Keys and buttons that must stay down go through
 * heldInput, so an early return still lets them go. Keysyms become keycodes through keyboard_,
 * which may change the server's key mapping on the way. The events themselves report nothing, so
 * an action that sent some returns success only after a sync has shown the connection alive.
 * Clicks, drags, typing and the wait for focus consult stop_ between their steps.
 */
#include "desktop/x11_desktop.h"

#include <algorithm>
#include <vector>

#include "desktop/key_names.h"
#include "desktop/png_file.h"
#include "desktop/pointer_actions.h"
#include "desktop/window_actions.h"
#include "desktop/x11_capture.h"
#include "desktop/x11_windows.h"
#include "util/letter_case.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// A longer list is cut here; visibleWindows gives the windows front to back, so the ones dropped
// are those furthest behind.
constexpr std::size_t windowsListed = 25;
constexpr auto focusLimit = 5s;  // for the window to become the active one, under any load

// X numbers the buttons 1 left, 2 middle, 3 right. The left case breaks out to the final return,
// so 1 is also the fallback.
std::uint8_t buttonNumber(std::string_view name) {
  switch (buttonNamed(name)) {
    case pointerButton::middle: return 2;
    case pointerButton::right: return 3;
    case pointerButton::left: break;
  }
  return 1;
}

// Keys and buttons held down during an action, let go in reverse order on
// every way out, a stop included.
class heldInput {
 public:
  explicit heldInput(x11Display& display) : display_(display) {}
  ~heldInput() { release(); }
  heldInput(const heldInput&) = delete;
  heldInput& operator=(const heldInput&) = delete;

  void key(std::uint8_t keycode) {
    display_.key(keycode, true);
    held_.push_back({keycode, false});
  }
  void button(std::uint8_t number) {
    display_.button(number, true);
    held_.push_back({number, true});
  }
  void release() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if (it->button) display_.button(it->code, false);
      else display_.key(it->code, false);
    }
    // Emptying the list makes a second call do nothing, so an action can release early and the
    // destructor sends no second release.
    held_.clear();
  }

 private:
  struct held {
    // A keycode or a button number, depending on the flag below; the two ranges overlap, so the
    // number alone would not tell which release to send.
    std::uint8_t code;
    bool button;
  };
  x11Display& display_;
  std::vector<held> held_;
};

// The keysyms of the known modifier words, in order; other words are skipped.
std::vector<keysym> modifierKeysyms(const std::vector<std::string>& words) {
  std::vector<keysym> symbols;
  for (const std::string& word : words)
    if (const std::optional<keyModifier> modifier = modifierNamed(word)) symbols.push_back(keysymOf(*modifier));
  return symbols;
}

// Presses the keys of `symbols` in order; they stay down until `held` lets go.
Status holdKeys(x11Keyboard& keyboard, const std::vector<keysym>& symbols, heldInput& held) {
  for (const keysym symbol : symbols) {
    Result<x11Keyboard::stroke> stroke = keyboard.strokeFor(symbol);
    // Keys pressed before the failure are still down here; the caller's heldInput releases them
    // when it goes out of scope.
    if (!stroke) return stroke.error();
    held.key(stroke->keycode);
  }
  return {};
}

// Presses and releases the key of one keysym, with Shift around it when the
// keysym sits at the Shift level of its key.
Status strike(x11Display& display, x11Keyboard& keyboard, keysym symbol) {
  Result<x11Keyboard::stroke> stroke = keyboard.strokeFor(symbol);
  if (!stroke) return stroke.error();
  heldInput held(display);
  // With a layout that has "a" plain and "A" at the Shift level of one key, "A" goes out as Shift
  // down, key down, key up, Shift up. The last event comes from the destructor of `held`, after
  // the key is already up.
  if (stroke->shift) {
    Result<x11Keyboard::stroke> shift = keyboard.strokeFor(keysymOf(keyModifier::shift));
    if (!shift) return shift.error();
    held.key(shift->keycode);
  }
  display.key(stroke->keycode, true);
  display.key(stroke->keycode, false);
  return {};
}

// The keysyms that type `text`; a carriage return before a line feed and
// control characters without a key are left out.
std::vector<keysym> textKeysyms(std::string_view text) {
  std::vector<keysym> symbols;
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, pos);
    pos += decoded.length;
    // Without this a Windows line end would press Return twice. "a\r\nb" gives three keysyms: a,
    // Return, b; a carriage return on its own still becomes Return.
    if (decoded.codePoint == '\r' && pos < text.size() && text[pos] == '\n') continue;
    if (const std::optional<keysym> symbol = keysymForCharacter(decoded.codePoint)) symbols.push_back(*symbol);
  }
  return symbols;
}

// One line of the window list, such as "* 800x600+10+20  Notes" for the active window; other
// windows start with a blank in place of the star, so the columns line up.
std::string windowLine(const x11Window& window, bool active) {
  return std::string(active ? "*" : " ") + " " + std::to_string(window.width) + "x" + std::to_string(window.height) +
         "+" + std::to_string(window.x) + "+" + std::to_string(window.y) + "  " + window.title;
}

}  // namespace

// keyboard_ is built from *display_, so display_ has to be non-null and declared before it. The
// same order makes keyboard_ go first on destruction, while the connection it needs is still open.
// `stop` is kept by reference and must outlive the desktop.
x11Desktop::x11Desktop(std::unique_ptr<x11Display> display, const stopCheck& stop)
    : display_(std::move(display)), keyboard_(*display_), stop_(stop) {}

x11Desktop::~x11Desktop() = default;

Status x11Desktop::moveMouse(std::int64_t x, std::int64_t y) {
  display_->movePointer(x, y);
  return display_->sync();
}

Status x11Desktop::clickMouse(std::int64_t x, std::int64_t y, std::string_view button, std::int64_t count,
                              const std::vector<std::string>& modifiers) {
  const std::uint8_t number = buttonNumber(button);
  display_->movePointer(x, y);
  heldInput held(*display_);
  // The pointer is already in place when the modifiers go down, so the move itself is made without
  // them.
  if (Status pressed = holdKeys(keyboard_, modifierKeysyms(modifiers), held); !pressed) return pressed;
  // A count of 0 or less still clicks once, and 7 becomes a triple click.
  const std::int64_t clicks = std::clamp<std::int64_t>(count, 1, 3);
  for (std::int64_t i = 0; i < clicks; ++i) {
    // The pause falls between clicks only, so a single click never waits. When it reports a stop,
    // the modifiers are released and synced before the failure is returned, so the caller does not
    // get it with keys still down.
    if (i > 0 && !stop_.pause(90ms)) {
      held.release();
      [[maybe_unused]] const Status ignored = display_->sync();
      return fail("the click was stopped");
    }
    display_->button(number, true);
    display_->button(number, false);
  }
  // Released by hand because the destructor would run only after the sync, which would then not
  // cover the releases.
  held.release();
  return display_->sync();
}

Status x11Desktop::dragMouse(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                             std::string_view button) {
  if (x1 == x2 && y1 == y2) return fail("the drag start and end are the same point");
  constexpr int steps = 12;
  display_->movePointer(x1, y1);
  // Nothing is held yet, so a stop here needs no release; the pointer merely stays at the start
  // point.
  if (!stop_.pause(60ms)) return fail("the drag was stopped before it began");
  heldInput held(*display_);
  held.button(buttonNumber(button));
  for (int i = 1; i <= steps; ++i) {
    // Each point is computed from the start, multiplying before dividing, so rounding does not add
    // up. From 0 to 100 the first step gives 100 / 12 = 8, the fifth 500 / 12 = 41, and the
    // twelfth 1200 / 12 = 100, exactly the end point.
    display_->movePointer(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
    if (!stop_.pause(15ms)) {
      held.release();
      [[maybe_unused]] const Status ignored = display_->sync();
      return fail("the drag was stopped; the button is released");
    }
  }
  held.release();
  return display_->sync();
}

Status x11Desktop::scroll(std::int64_t amount) {
  const std::int64_t notches = wheelNotches(amount);
  // Buttons 4 and 5 are the wheel turned up and down.
  const std::uint8_t wheel = notches > 0 ? 5 : 4;
  // The sign has already chosen the button, so only the size counts here: -3 presses and releases
  // button 4 three times, and 0 sends nothing but the sync below.
  for (std::int64_t i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    display_->button(wheel, true);
    display_->button(wheel, false);
  }
  return display_->sync();
}

Status x11Desktop::pressKey(std::string_view shortcut) {
  const shortcutKeys keys = splitShortcut(shortcut);
  std::optional<keysym> symbol;
  // Key names are tried before single characters; a character may still have no keysym, which ends
  // in the same unknown-key answer as an unknown word.
  if (const std::optional<namedKey> named = keyNamed(keys.key)) symbol = keysymOf(*named);
  else if (const std::optional<char32_t> character = singleCharacter(keys.key)) symbol = keysymForCharacter(*character);
  if (!symbol) return unknownKey(keys.key);

  std::vector<keysym> held = modifierKeysyms(keys.modifiers);
  std::vector<keysym> all = held;
  all.push_back(*symbol);
  // Rereads the layout and lends missing keys before anything is pressed. Done later, a mapping
  // change could fall between the modifiers and the key they belong to. If spare keys run out,
  // prepare still succeeds and strokeFor lends one when the key is struck.
  if (Status prepared = keyboard_.prepare(all); !prepared) return prepared;
  heldInput modifiers(*display_);
  if (Status pressed = holdKeys(keyboard_, held, modifiers); !pressed) return pressed;
  if (Status struck = strike(*display_, keyboard_, *symbol); !struck) return struck;
  modifiers.release();
  return display_->sync();
}

Status x11Desktop::typeText(std::string_view text) {
  const std::vector<keysym> symbols = textKeysyms(text);
  // Lending for the whole text up front keeps the mapping from changing between characters while
  // spare keys last.
  if (Status prepared = keyboard_.prepare(symbols); !prepared) return prepared;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // The counts are keysyms, not bytes: "a\r\nb" counts as 3 in all.
    if (stop_.requested())
      return fail("typing was stopped after " + std::to_string(i) + " of " + std::to_string(symbols.size()) +
                  " characters");
    if (Status struck = strike(*display_, keyboard_, symbols[i]); !struck) return struck;
    // One round trip per character keeps the pace of the server, so that a
    // stop lands between characters rather than after a burst.
    if (Status synced = display_->sync(); !synced) return synced;
  }
  return {};
}

Result<std::string> x11Desktop::listWindows() {
  const std::vector<x11Window> windows = visibleWindows(*display_);
  const xcb_window_t active = activeWindowOf(*display_);
  std::string lines;
  for (std::size_t i = 0; i < windows.size() && i < windowsListed; ++i)
    lines += windowLine(windows[i], windows[i].id == active) + "\n";
  // The window queries return plain values without an error, so this sync is what tells a lost
  // connection from a desktop with no windows.
  if (Status synced = display_->sync(); !synced) return synced.error();
  return windowListText(lines);
}

Result<std::string> x11Desktop::focusWindow(std::string_view titlePart) {
  const std::string_view part = trimSpace(titlePart);
  if (part.empty()) return fail("a window title is required");
  const std::string wanted = lowerLetters(part);
  const auto matches = [&wanted](const std::string& title) {
    return lowerLetters(title).find(wanted) != std::string::npos;
  };

  std::optional<x11Window> target;
  // The list runs front to back, so of several matching titles the frontmost window wins.
  for (x11Window& window : visibleWindows(*display_))
    if (matches(window.title)) {
      target = std::move(window);
      break;
    }
  if (!target) return focusedTitle(part, "");
  if (Status activated = activateWindow(*display_, target->id); !activated) return activated.error();

  std::string active;
  const auto deadline = std::chrono::steady_clock::now() + focusLimit;
  // Activation is only a request that a window manager may carry out later, so the active title is
  // polled every 20 ms. The check comes first, so a window that is already active returns without
  // a pause. Success is judged by title, not by window id.
  do {
    active = windowTitle(*display_, activeWindowOf(*display_));
    if (matches(active)) return active;
  } while (std::chrono::steady_clock::now() < deadline && stop_.pause(20ms));
  // The loop ends both on a stop and at the deadline; asking again here picks the right message.
  if (stop_.requested()) return fail("bringing the window forward was stopped");
  return fail("X did not bring the window forward (active: " + active + ")");
}

std::string x11Desktop::activeWindow() {
  const xcb_window_t active = activeWindowOf(*display_);
  return active == XCB_NONE ? "" : windowTitle(*display_, active);
}

Result<std::string> x11Desktop::screenInfo() {
  const screenSize size = display_->size();
  const pointerSpot pointer = display_->pointer();
  if (Status synced = display_->sync(); !synced) return synced.error();
  std::string text = "Screen " + std::to_string(size.width) + "x" + std::to_string(size.height);
  // The position is left out when the server could not give it, for instance with the pointer on
  // another screen.
  if (pointer.known) text += " cursor " + std::to_string(pointer.x) + "," + std::to_string(pointer.y);
  return text;
}

screenSize x11Desktop::displaySize() { return display_->size(); }

pointerSpot x11Desktop::pointerPosition() { return display_->pointer(); }

Status x11Desktop::captureScreen(std::string_view path) {
  Result<rgbPicture> picture = captureScreenPixels(*display_);
  // When the pixels cannot be read, this returns before anything is done with `path`.
  if (!picture) return picture.error();
  return writeRgbPng(path, picture->rgb, picture->width, picture->height);
}

}  // namespace tolvo
