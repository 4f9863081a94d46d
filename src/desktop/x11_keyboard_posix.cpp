#include "desktop/x11_keyboard.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tolvo {
namespace {

constexpr keysym noSymbol = 0;
// How long a lent key stays with its keysym after its last use before it may
// be lent again within the same text.
constexpr auto relendPause = std::chrono::milliseconds(150);

}  // namespace

x11Keyboard::~x11Keyboard() {
  if (lent_.empty()) return;
  for (const lentKey& key : lent_) [[maybe_unused]] const Status ignored = mapKey(key.keycode, noSymbol);
  [[maybe_unused]] const Status ignored = display_.sync();
}

Status x11Keyboard::readMapping() {
  const xcbLibrary& xcb = display_.xcb();
  const xcb_setup_t& setup = display_.setup();
  const auto count = static_cast<std::uint8_t>(setup.max_keycode - setup.min_keycode + 1);
  const xcbReply<xcb_get_keyboard_mapping_reply_t> reply(xcb.xcb_get_keyboard_mapping_reply(
      display_.connection(), xcb.xcb_get_keyboard_mapping(display_.connection(), setup.min_keycode, count), nullptr));
  if (!reply || reply->keysyms_per_keycode < 1) return fail("the X display did not tell its keyboard layout");
  const xcb_keysym_t* symbols = xcb.xcb_get_keyboard_mapping_keysyms(reply.get());
  mapping_.assign(symbols, symbols + xcb.xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  firstKeycode_ = setup.min_keycode;
  perKeycode_ = reply->keysyms_per_keycode;
  mappingRead_ = true;
  return {};
}

std::optional<x11Keyboard::stroke> x11Keyboard::onLayout(keysym symbol) const {
  const std::size_t keys = mapping_.size() / static_cast<std::size_t>(perKeycode_);
  // The plain level of every key first: a keysym on two keys is pressed
  // without Shift where it can be.
  for (int level = 0; level < std::min(perKeycode_, 2); ++level)
    for (std::size_t key = 0; key < keys; ++key)
      if (mapping_[key * static_cast<std::size_t>(perKeycode_) + static_cast<std::size_t>(level)] == symbol)
        return stroke{static_cast<std::uint8_t>(firstKeycode_ + key), level == 1};
  return std::nullopt;
}

Status x11Keyboard::mapKey(std::uint8_t keycode, keysym symbol) {
  // The keysym on both levels, so that a held Shift does not change it.
  std::vector<xcb_keysym_t> symbols(static_cast<std::size_t>(perKeycode_), noSymbol);
  symbols[0] = symbol;
  if (perKeycode_ > 1) symbols[1] = symbol;
  const xcbLibrary& xcb = display_.xcb();
  const xcbReply<xcb_generic_error_t> error(xcb.xcb_request_check(
      display_.connection(),
      xcb.xcb_change_keyboard_mapping_checked(display_.connection(), 1, keycode, static_cast<std::uint8_t>(perKeycode_),
                                              symbols.data())));
  if (error) return fail("the X display refused to change its keyboard mapping");
  const std::size_t at = static_cast<std::size_t>(keycode - firstKeycode_) * static_cast<std::size_t>(perKeycode_);
  std::copy(symbols.begin(), symbols.end(), mapping_.begin() + static_cast<std::ptrdiff_t>(at));
  return {};
}

Status x11Keyboard::prepare(std::span<const keysym> keysyms) {
  if (Status read = readMapping(); !read) return read;
  for (const keysym symbol : keysyms) {
    if (onLayout(symbol)) continue;
    const std::size_t keys = mapping_.size() / static_cast<std::size_t>(perKeycode_);
    std::optional<std::uint8_t> spare;
    for (std::size_t key = 0; key < keys && !spare; ++key) {
      const auto first = mapping_.begin() + static_cast<std::ptrdiff_t>(key * static_cast<std::size_t>(perKeycode_));
      if (std::all_of(first, first + perKeycode_, [](keysym s) { return s == noSymbol; }))
        spare = static_cast<std::uint8_t>(firstKeycode_ + key);
    }
    if (!spare) return {};  // the rest are lent one by one as they come
    if (Status mapped = mapKey(*spare, symbol); !mapped) return mapped;
    lent_.push_back({*spare, symbol});
  }
  return {};
}

Result<x11Keyboard::stroke> x11Keyboard::strokeFor(keysym symbol) {
  if (!mappingRead_)
    if (Status read = readMapping(); !read) return read.error();
  if (const std::optional<stroke> found = onLayout(symbol)) return *found;
  if (Status prepared = prepare(std::span(&symbol, 1)); !prepared) return prepared.error();
  if (const std::optional<stroke> found = onLayout(symbol)) return *found;
  if (lent_.empty()) return fail("the keyboard has no free key to type this character with");
  // Every spare key is lent: take back the one lent longest ago, once
  // applications have had time to read the mapping for the keys sent with it.
  if (Status synced = display_.sync(); !synced) return synced.error();
  std::this_thread::sleep_for(relendPause);
  const lentKey oldest = lent_.front();
  lent_.erase(lent_.begin());
  if (Status mapped = mapKey(oldest.keycode, symbol); !mapped) return mapped.error();
  lent_.push_back({oldest.keycode, symbol});
  return stroke{oldest.keycode, false};
}

}  // namespace tolvo
