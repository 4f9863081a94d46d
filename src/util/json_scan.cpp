/*
 * Checks JSON text once in full, then finds and decodes parts of it on demand. The scanner class
 * walks the grammar recursively and yields a view of the root value. The forEach functions step
 * through a container's children with skipValue(), which does no checking of its own, and hand out
 * further views that can be walked or decoded in turn. Everything after scanDocument() therefore
 * relies on text it accepted, and the views need the original text to stay alive.
 */
#include "util/json_scan.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo::json {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns the text's size when only white space is left, so callers must check the bound before
// reading a character.
std::size_t skipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Scans the grammar of JSON with an explicit position; every method returns
// the position after what it scanned, or fails with the reason.
class scanner {
 public:
  explicit scanner(std::string_view text) : text_(text) {}

  Result<scannedValue> document() {
    std::size_t pos = skipSpace(text_, 0);
    scannedValue value;
    // The local variable hides the method of the same name, hence `this->`.
    if (!this->value(pos, 0, value)) return fail(error_);
    if (skipSpace(text_, pos) != text_.size())
      return fail(at(skipSpace(text_, pos), "unexpected text after the value"));
    return value;
  }

 private:
  std::string at(std::size_t pos, std::string_view what) const {
    // A fault at or past the end is reported as truncation whatever `what` says, which is why
    // callers that know they are at the end pass an empty reason.
    if (pos >= text_.size()) return "the text ends too early";
    return std::string(what) + " at byte " + std::to_string(pos);
  }

  bool refuse(std::size_t pos, std::string_view what) {
    error_ = at(pos, what);
    return false;
  }

  // Expects `pos` on the first character of the value, with white space already skipped, and moves
  // it past the last one. `out.text` is set only on success.
  bool value(std::size_t& pos, int depth, scannedValue& out) {
    if (pos >= text_.size()) return refuse(pos, "");
    const std::size_t start = pos;
    bool ok = false;
    switch (text_[pos]) {
      case '{': out.kind = scannedKind::object, ok = container(pos, depth, '}'); break;
      case '[': out.kind = scannedKind::array, ok = container(pos, depth, ']'); break;
      case '"': out.kind = scannedKind::string, ok = string(pos); break;
      case 't': out.kind = scannedKind::boolean, ok = literal(pos, "true"); break;
      case 'f': out.kind = scannedKind::boolean, ok = literal(pos, "false"); break;
      case 'n': out.kind = scannedKind::null, ok = literal(pos, "null"); break;
      // Anything that starts no other kind lands here too; number() refuses it with "expected a
      // value".
      default: out.kind = scannedKind::number, ok = number(pos); break;
    }
    if (ok) out.text = text_.substr(start, pos - start);
    return ok;
  }

  bool container(std::size_t& pos, int depth, char close) {
    // `depth` counts the containers already open, so 256 nested ones pass and the 257th is
    // refused. This bounds the recursion between value() and container().
    if (depth >= maxScanDepth) return refuse(pos, "nesting deeper than 256 levels");
    const bool object = close == '}';
    pos = skipSpace(text_, pos + 1);
    // An empty container is accepted only here, before the loop. After a comma the loop demands
    // another item, so "[1,]" fails on the bracket.
    if (pos < text_.size() && text_[pos] == close) {
      ++pos;
      return true;
    }
    for (;;) {
      if (object) {
        if (pos >= text_.size() || text_[pos] != '"') return refuse(pos, "expected a member name");
        if (!string(pos)) return false;
        pos = skipSpace(text_, pos);
        if (pos >= text_.size() || text_[pos] != ':') return refuse(pos, "expected ':'");
        pos = skipSpace(text_, pos + 1);
      }
      // Filled in and then dropped: only the position matters here, and children are found again
      // when someone walks the container.
      scannedValue item;
      if (!value(pos, depth + 1, item)) return false;
      pos = skipSpace(text_, pos);
      if (pos < text_.size() && text_[pos] == ',') {
        pos = skipSpace(text_, pos + 1);
        continue;
      }
      if (pos < text_.size() && text_[pos] == close) {
        ++pos;
        return true;
      }
      return refuse(pos, object ? "expected ',' or '}'" : "expected ',' or ']'");
    }
  }

  bool string(std::size_t& pos) {
    ++pos;  // the opening quote
    while (pos < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos]);
      if (c == '"') {
        ++pos;
        return true;
      }
      if (c < 0x20) return refuse(pos, "a control character inside a string");
      if (c == '\\') {
        if (!escape(pos)) return false;
        continue;
      }
      if (c < 0x80) {
        ++pos;
        continue;
      }
      // Checking UTF-8 here lets decodeString() copy these bytes through unexamined.
      const utf8::Decoded decoded = utf8::decode(text_, pos);
      if (!decoded.valid) return refuse(pos, "invalid UTF-8");
      pos += decoded.length;
    }
    return refuse(pos, "");
  }

  bool escape(std::size_t& pos) {
    // A backslash as the last byte is reported at the end of the text, so the message speaks of
    // truncation and not of a bad escape.
    if (pos + 1 >= text_.size()) return refuse(text_.size(), "");
    const char kind = text_[pos + 1];
    if (kind == 'u') {
      // Only the four hex digits are checked. Whether surrogates pair up is left to
      // decodeString().
      for (std::size_t i = pos + 2; i < pos + 6; ++i)
        if (i >= text_.size() || hexDigit(text_[i]) < 0) return refuse(pos, "an invalid \\u escape");
      pos += 6;
      return true;
    }
    if (std::string_view("\"\\/bfnrt").find(kind) == std::string_view::npos) return refuse(pos, "an invalid escape");
    pos += 2;
    return true;
  }

  bool literal(std::size_t& pos, std::string_view word) {
    if (text_.substr(pos, word.size()) != word) return refuse(pos, "expected a value");
    pos += word.size();
    return true;
  }

  std::size_t digits(std::size_t pos) const {
    while (pos < text_.size() && isAsciiDigit(text_[pos])) ++pos;
    return pos;
  }

  bool number(std::size_t& pos) {
    const std::size_t start = pos;
    if (text_[pos] == '-') ++pos;
    if (pos >= text_.size() || !isAsciiDigit(text_[pos])) return refuse(start, "expected a value");
    // A leading zero stands alone: for "012" the number ends after "0", and the caller then
    // refuses the "1" as text it did not expect.
    pos = text_[pos] == '0' ? pos + 1 : digits(pos);
    if (pos < text_.size() && text_[pos] == '.') {
      const std::size_t fraction = digits(pos + 1);
      if (fraction == pos + 1) return refuse(fraction, "a number without digits after its point");
      pos = fraction;
    }
    if (pos < text_.size() && (text_[pos] == 'e' || text_[pos] == 'E')) {
      std::size_t exponent = pos + 1;
      if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
      const std::size_t end = digits(exponent);
      if (end == exponent) return refuse(end, "a number without digits in its exponent");
      pos = end;
    }
    return true;
  }

  std::string_view text_;
  std::string error_;
};

// Steps over one value that the scanner accepted.
std::size_t skipValue(std::string_view text, std::size_t pos) {
  // Brackets are counted without comparing their kinds, since the scanner has already paired them.
  // For {"a":[1]} the depth runs 1, 2, 1, 0, and the position after the last brace is returned.
  int depth = 0;
  bool inString = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (inString) {
      // Steps over the escaped character too, so that \" does not end the string.
      if (c == '\\') ++pos;
      else if (c == '"') {
        inString = false;
        // At depth 0 the string is the value itself; deeper down it is only part of a container,
        // and the walk goes on.
        if (depth == 0) return pos + 1;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (depth == 0) return pos;  // the end of the container a scalar stands in
        if (--depth == 0) return pos + 1;
        break;
      case ',':
      case ':':
        if (depth == 0) return pos;
        break;
      default:
        if (depth == 0 && isSpace(c)) return pos;
    }
  }
  return pos;
}

// The first character settles the kind, which holds only for accepted text: there, whatever is
// left over must be a number.
scannedKind kindOf(char first) {
  switch (first) {
    case '{': return scannedKind::object;
    case '[': return scannedKind::array;
    case '"': return scannedKind::string;
    case 't':
    case 'f': return scannedKind::boolean;
    case 'n': return scannedKind::null;
    default: return scannedKind::number;
  }
}

// `pos` must stand on the first character of a value; it ends up just after it, before any white
// space.
scannedValue valueAt(std::string_view text, std::size_t& pos) {
  const std::size_t end = skipValue(text, pos);
  scannedValue value{kindOf(text[pos]), text.substr(pos, end - pos)};
  pos = end;
  return value;
}

// Calls `each(name, value)` for the members of an object (name empty for the
// elements of an array), in order, until it returns false.
template <typename Each>
void forEachChild(const scannedValue& container, Each each) {
  const std::string_view text = container.text;
  const bool object = container.kind == scannedKind::object;
  // Index 1 is just past the opening bracket, because a value's text has no white space in front.
  std::size_t pos = skipSpace(text, 1);
  while (pos < text.size() && text[pos] != '}' && text[pos] != ']') {
    std::string_view name;
    if (object) {
      // A member name is a JSON string, so skipValue() finds its closing quote even when the name
      // holds a colon or an escaped quote.
      const std::size_t end = skipValue(text, pos);
      name = text.substr(pos, end - pos);
      pos = skipSpace(text, skipSpace(text, end) + 1);  // over ':'
    }
    if (!each(name, valueAt(text, pos))) return;
    pos = skipSpace(text, pos);
    if (pos < text.size() && text[pos] == ',') pos = skipSpace(text, pos + 1);
  }
}

}  // namespace

Result<scannedValue> scanDocument(std::string_view text) { return scanner(text).document(); }

void forEachMember(const scannedValue& object, const std::function<bool(const scannedMember&)>& each) {
  if (object.kind != scannedKind::object) return;
  forEachChild(object, [&](std::string_view name, const scannedValue& value) { return each({name, value}); });
}

void forEachElement(const scannedValue& array, const std::function<bool(const scannedValue&)>& each) {
  if (array.kind != scannedKind::array) return;
  forEachChild(array, [&](std::string_view, const scannedValue& value) { return each(value); });
}

std::string decodeString(std::string_view quoted) {
  std::string out;
  if (quoted.size() < 2) return out;
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  out.reserve(body.size());
  // Reads four hex digits as one UTF-16 unit. It has no check for bad digits or a short body, so
  // the string must have passed the scanner.
  const auto unit = [&](std::size_t at) {
    char32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = value * 16 + static_cast<char32_t>(hexDigit(body[i]));
    return value;
  };
  for (std::size_t pos = 0; pos < body.size();) {
    const std::size_t escape = body.find('\\', pos);
    // With no backslash left, `escape` is npos and the oversized count is cut to the rest of the
    // body.
    out.append(body.substr(pos, escape - pos));
    if (escape == std::string_view::npos) break;
    const char kind = body[escape + 1];
    pos = escape + 2;
    switch (kind) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        char32_t cp = unit(pos);
        pos += 4;
        const bool high = cp >= 0xD800 && cp <= 0xDBFF;
        if (high && pos + 6 <= body.size() && body[pos] == '\\' && body[pos + 1] == 'u') {
          const char32_t low = unit(pos + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            pos += 6;
          }
        }
        utf8::append(out, cp);  // a lone surrogate becomes U+FFFD
        break;
      }
      default: out.push_back(kind); break;  // '"', '\\' and '/'
    }
  }
  return out;
}

double decodeNumber(std::string_view number) {
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars leaves `value` untouched when the result is out of range, so the number's own text
  // has to decide between zero and infinity.
  if (error != std::errc::result_out_of_range) return value;
  const bool negative = !number.empty() && number.front() == '-';
  const std::size_t exponent = number.find_first_of("eE");
  // The exponent's sign picks the side: 1e400 becomes infinity, while -1e-400 becomes -0.0.
  const bool tiny = exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
  const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  return negative ? -magnitude : magnitude;
}

std::string compactText(const scannedValue& value) {
  std::string out;
  out.reserve(value.text.size());
  bool inString = false;
  for (std::size_t pos = 0; pos < value.text.size(); ++pos) {
    const char c = value.text[pos];
    if (inString) {
      out.push_back(c);
      // Copies an escaped character along with its backslash, so \" does not end the string and
      // later spaces in it are kept.
      if (c == '\\' && pos + 1 < value.text.size()) out.push_back(value.text[++pos]);
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
      out.push_back(c);
    } else if (!isSpace(c)) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace tolvo::json
