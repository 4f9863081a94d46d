#pragma once
// Line editing for the session's prompt where the terminal offers none of its
// own (POSIX terminals): cursor keys, Home/End, word moves and deletes,
// Ctrl+U/Ctrl+K/Ctrl+W, a history recalled with the arrows, and a pasted
// block of several lines taken as one entry. The editor never reads the
// terminal itself: it takes what was typed from a source the caller gives,
// so the caller decides when a read gives up.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvo::platform {

// The terminal's bracketed paste, on while the prompt reads: a paste arrives
// between two marks instead of as typed keys.
inline constexpr std::string_view bracketedPasteOn = "\x1b[?2004h";
inline constexpr std::string_view bracketedPasteOff = "\x1b[?2004l";

class lineEditor {
 public:
  // The next bytes typed (at least one), or nothing once the read must end
  // (a stop, the end of input).
  using byteSource = std::function<std::optional<std::string>()>;

  virtual ~lineEditor() = default;

  // Shows `prompt` (escape sequences in it take no room) and lets the user
  // edit one entry until Enter. Returns it without the final line end (a
  // pasted block keeps its inner line ends), or nothing when the source
  // ended or the user ended the input (Ctrl+D on an empty line).
  virtual std::optional<std::string> edit(std::string_view prompt, const byteSource& source) = 0;

  // Adds an entry to what the arrows recall, as the newest.
  virtual void remember(std::string_view entry) = 0;
};

// The editor for standard input, or nothing when it should not edit: on
// Windows (the console edits by itself), when standard input or output is
// not a terminal, when TERM is unset or "dumb", or when the terminal cannot
// be given UTF-8 characters.
// One per process.
std::unique_ptr<lineEditor> openLineEditor();

}  // namespace tolvo::platform
