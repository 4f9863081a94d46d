/*
 * Appends JSON text to a caller's string. Two free functions turn raw text and doubles into
 * tokens, and Writer adds the punctuation around them. Its value methods and key() first go
 * through beforeValue(), which decides on a comma from a stack with one flag per open container.
 * The caller has to pair begin and end calls and follow each key with one value, since nothing
 * here checks that order.
 */
#include "util/json_writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include "util/utf8.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace tolvo::json {
namespace {

// Bytes that end a run of characters copied verbatim.
constexpr std::array<bool, 256> makeSpecial() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  table['"'] = table['\\'] = table['<'] = table['>'] = table['&'] = true;
  return table;
}
// Has to mark the same bytes as the vector comparisons in nextSpecial, or a byte's treatment would
// depend on where it falls in the text.
constexpr std::array<bool, 256> special = makeSpecial();

constexpr char hexDigits[] = "0123456789abcdef";

// The position of the first special byte at or after `pos`, or `size`.
// Base64 image data, megabytes per request, has none: where the processor
// allows, it is scanned sixteen bytes at a time.
std::size_t nextSpecial(const char* data, std::size_t pos, std::size_t size) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i less = _mm_set1_epi8('<'), greater = _mm_set1_epi8('>'), ampersand = _mm_set1_epi8('&');
  for (; pos + 16 <= size; pos += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    // Signed comparison: below 0x20 catches the control characters and every
    // byte from 0x80 up.
    __m128i found = _mm_cmplt_epi8(bytes, space);
    found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(bytes, less), _mm_cmpeq_epi8(bytes, greater)));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, ampersand));
    // Bit i stands for byte i of the block, so the lowest set bit is the first special byte: mask
    // 0b1000 at pos 32 gives 35.
    if (const int mask = _mm_movemask_epi8(found)) {
      return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#endif
  while (pos < size && !special[static_cast<unsigned char>(data[pos])]) ++pos;
  return pos;
}

void appendUnicodeEscape(std::string& out, unsigned value) {
  const char escape[6] = {'\\',
                          'u',
                          hexDigits[(value >> 12) & 0xF],
                          hexDigits[(value >> 8) & 0xF],
                          hexDigits[(value >> 4) & 0xF],
                          hexDigits[value & 0xF]};
  out.append(escape, 6);
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* data = text.data();
  const std::size_t size = text.size();
  // Bytes from runStart up to pos are accepted but not yet copied; each escape flushes them first,
  // then restarts the run after itself.
  std::size_t runStart = 0;
  std::size_t pos = 0;
  while ((pos = nextSpecial(data, pos, size)) < size) {
    const unsigned char c = static_cast<unsigned char>(data[pos]);
    if (c >= 0x80) {
      const utf8::Decoded d = utf8::decode(text, pos);
      if (d.valid && d.codePoint != 0x2028 && d.codePoint != 0x2029) {
        // The run stays open, so a valid multi-byte character is copied unchanged along with its
        // neighbours.
        pos += d.length;
        continue;
      }
      out.append(data + runStart, pos - runStart);
      appendUnicodeEscape(out, d.codePoint);
      pos += d.length;
      runStart = pos;
      continue;
    }
    out.append(data + runStart, pos - runStart);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default: appendUnicodeEscape(out, c); break;
    }
    ++pos;
    runStart = pos;
  }
  out.append(data + runStart, size - runStart);
  out.push_back('"');
}

void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {  // JSON has no such numbers
    out.append("null");
    return;
  }
  if (value == 0 && std::signbit(value)) {  // "-0" would read back as the integer 0
    out.append("-0.0");
    return;
  }
  char buffer[64];
  // The strict bound keeps the cast defined, as 2^63 does not fit an int64_t. 3.0 is written as 3.
  if (value == std::trunc(value) && std::fabs(value) < 0x1p63) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
    out.append(buffer, result.ptr);
    return;
  }
  // The shortest digits that read back to the same double. Plain notation
  // wins ties, which would write a whole number of 20 or more digits that
  // readers refuse as an integer out of range: those take an exponent.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // 2^63 comes out as 9223372036854775808, without point or exponent, and is redone as
  // 9.223372036854776e+18.
  if (std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)).find_first_of(".e") ==
      std::string_view::npos) {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  }
  out.append(buffer, result.ptr);
}

// A value after a key needs no comma, because key() already placed the member's. In {"a":1,"b":2}
// the key a clears the first flag, 1 consumes afterKey_, and the key b finds the flag cleared and
// writes the comma. Outside any container no separator is written.
void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::beginObject() {
  // Runs before the push, so the comma depends on the enclosing container's flag and not on the
  // new one.
  beforeValue();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

Writer& Writer::endObject() {
  out_.push_back('}');
  // Needs a matching beginObject(), as popping an empty stack is undefined.
  first_.pop_back();
  return *this;
}

Writer& Writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

Writer& Writer::endArray() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  beforeValue();
  appendString(out_, name);
  out_.push_back(':');
  afterKey_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  beforeValue();
  appendString(out_, text);
  return *this;
}

Writer& Writer::number(double value) {
  beforeValue();
  appendNumber(out_, value);
  return *this;
}

Writer& Writer::integer(std::int64_t value) {
  beforeValue();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
  return *this;
}

Writer& Writer::boolean(bool value) {
  beforeValue();
  out_.append(value ? "true" : "false");
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  out_.append("null");
  return *this;
}

// The text is not checked and counts as one value when commas are placed, so it has to be one
// complete JSON value.
Writer& Writer::raw(std::string_view json) {
  beforeValue();
  out_.append(json);
  return *this;
}

}  // namespace tolvo::json
