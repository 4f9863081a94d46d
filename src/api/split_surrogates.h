#pragma once
// Some services split a character outside the Basic Multilingual Plane
// across two stream events, as two lone surrogate escapes ("\ud83d" at the
// end of one fragment, "\ude00" at the start of the next). A JSON reader
// rejects such a payload. These helpers make it readable and put the
// character back together, so no text of the reply is lost.
//
// A repaired payload carries each lone surrogate as a marker: a code point of
// the supplementary private use area (U+F0000 + the surrogate's offset from
// U+D800). Markers only ever appear in strings of repaired payloads, and a
// payload that already holds such code points gets U+FFFD instead.
#include <optional>
#include <string>
#include <string_view>

namespace tolvo::surrogates {

struct repairedPayload {
  std::string text;
  bool marked = false;  // strings may hold markers
};

// The payload with lone surrogate escapes turned into markers (or U+FFFD)
// and invalid UTF-8 turned into U+FFFD; nothing when there was neither.
std::optional<repairedPayload> repair(std::string_view payload);

// Joins surrogate markers across consecutive fragments of one text.
class joiner {
 public:
  // Appends `fragment` to `out`. With `marked`, a marked high surrogate at
  // the end is held back for the next fragment, a high and low pair becomes
  // its character, and any other marker becomes U+FFFD.
  void append(std::string_view fragment, bool marked, std::string& out);
  // Writes a high surrogate still held back as U+FFFD.
  void finish(std::string& out);

 private:
  void dropPending(std::string& out);
  char32_t pendingHigh_ = 0;
};

// A string of a marked payload on its own: pairs joined, the rest U+FFFD.
std::string resolve(std::string_view text);

}  // namespace tolvo::surrogates
