/*
 * Rewrites a JSON payload so that lone surrogate escapes become private-use code points, and later
 * turns those back into characters while the text is put together. repair() scans the raw payload
 * once, and a second time without markers if the payload has such code points of its own. After
 * parsing, joiner::append() takes the decoded strings in stream order and carries a high surrogate
 * from one fragment to the next in pendingHigh_. finish() must follow the last fragment, or a high
 * surrogate still held back is missing from the output.
 */
#include "api/split_surrogates.h"

#include "util/utf8.h"

namespace tolvo::surrogates {
namespace {

constexpr char32_t markerBase = 0xF0000;
// Exclusive end: the surrogates 0xD800 to 0xDFFF are 0x800 values, and each has its own marker.
constexpr char32_t markerEnd = markerBase + 0x800;
constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";

bool isHigh(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The value of the four hex digits at text[pos], if there are four.
std::optional<char32_t> hex4(std::string_view text, std::size_t pos) {
  if (pos + 4 > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

// The \u escape at text[pos] ("\uXXXX"), if there is one.
std::optional<char32_t> escapeAt(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
  return hex4(text, pos + 2);
}

struct scanResult {
  bool changed = false;
  bool holdsMarkers = false;  // the payload itself has code points of the marker range
};

scanResult scan(std::string_view payload, bool useMarkers, std::string& out) {
  scanResult result;
  std::size_t pos = 0;
  while (pos < payload.size()) {
    const unsigned char c = static_cast<unsigned char>(payload[pos]);
    if (c == '\\') {
      const auto unit = escapeAt(payload, pos);
      if (!unit) {  // another escape: copy it whole so an escaped backslash is not read as a start
        out.append(payload.substr(pos, 2));
        pos += 2;
        continue;
      }
      if (isHigh(*unit)) {
        // A high surrogate counts as paired only when the very next escape is a low one. Otherwise
        // just its own 6 bytes are consumed, and what follows is judged afresh.
        if (const auto low = escapeAt(payload, pos + 6); low && isLow(*low)) {
          const char32_t joined = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
          if (joined >= markerBase && joined < markerEnd) result.holdsMarkers = true;
          out.append(payload.substr(pos, 12));
          pos += 12;
          continue;
        }
      }
      if (isHigh(*unit) || isLow(*unit)) {
        if (useMarkers) utf8::append(out, markerBase + (*unit - 0xD800));
        else out.append(replacementUtf8);
        result.changed = true;
      } else {
        out.append(payload.substr(pos, 6));
      }
      pos += 6;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    const utf8::Decoded decoded = utf8::decode(payload, pos);
    if (decoded.valid) {
      if (decoded.codePoint >= markerBase && decoded.codePoint < markerEnd) result.holdsMarkers = true;
      out.append(payload.substr(pos, decoded.length));
    } else {
      out.append(replacementUtf8);
      result.changed = true;
    }
    // The loop moves on only by this length, so it has to be non-zero for invalid bytes too.
    pos += decoded.length;
  }
  return result;
}

// The surrogate a marker stands for, if `text` holds a marker at `pos`.
std::optional<char32_t> markerAt(std::string_view text, std::size_t pos) {
  // U+F0000 to U+F07FF all start with byte 0xF3 in UTF-8, so other bytes are ruled out without
  // decoding. pos must be inside the text.
  if (static_cast<unsigned char>(text[pos]) != 0xF3) return std::nullopt;
  const utf8::Decoded decoded = utf8::decode(text, pos);
  if (!decoded.valid || decoded.codePoint < markerBase || decoded.codePoint >= markerEnd) return std::nullopt;
  return 0xD800 + (decoded.codePoint - markerBase);
}

}  // namespace

std::optional<repairedPayload> repair(std::string_view payload) {
  repairedPayload repaired;
  repaired.text.reserve(payload.size() + 16);
  const scanResult first = scan(payload, true, repaired.text);
  if (!first.changed) return std::nullopt;
  repaired.marked = !first.holdsMarkers;
  if (first.holdsMarkers) {  // markers would be ambiguous here
    // The first pass has already written markers, so its output is thrown away before the second
    // pass.
    repaired.text.clear();
    scan(payload, false, repaired.text);
  }
  return repaired;
}

void joiner::dropPending(std::string& out) {
  if (pendingHigh_ == 0) return;
  out.append(replacementUtf8);
  pendingHigh_ = 0;
}

void joiner::append(std::string_view fragment, bool marked, std::string& out) {
  if (!marked) {
    // An empty fragment keeps the held-back surrogate, so its other half can still arrive later.
    if (!fragment.empty()) dropPending(out);
    out.append(fragment);
    return;
  }
  std::size_t copied = 0;
  for (std::size_t pos = 0; pos < fragment.size();) {
    const auto unit = markerAt(fragment, pos);
    if (!unit) {
      // Stepping by single bytes is enough, because 0xF3 can't be a continuation byte in UTF-8.
      ++pos;
      continue;
    }
    // Ordinary text before this marker separates it from a held-back surrogate, which can then no
    // longer pair.
    if (pos > copied) {
      dropPending(out);
      out.append(fragment.substr(copied, pos - copied));
    }
    if (isHigh(*unit)) {
      dropPending(out);
      pendingHigh_ = *unit;
    } else if (pendingHigh_ != 0) {
      // For 0xD83D and 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      utf8::append(out, 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (*unit - 0xDC00));
      pendingHigh_ = 0;
    } else {
      out.append(replacementUtf8);
    }
    // Each marker takes four bytes in UTF-8.
    pos += 4;
    copied = pos;
  }
  if (copied < fragment.size()) {
    dropPending(out);
    out.append(fragment.substr(copied));
  }
}

void joiner::finish(std::string& out) { dropPending(out); }

std::string resolve(std::string_view text) {
  std::string out;
  joiner join;
  join.append(text, true, out);
  join.finish(out);
  return out;
}

}  // namespace tolvo::surrogates
