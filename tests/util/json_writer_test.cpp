/*
 * Checks the JSON writer by comparing its text with fixed expectations and by reading its numbers
 * back. The string cases pass through encoded(), which starts each one from an empty buffer. The
 * number tests first pin down exact spellings, then send 200000 doubles from roundTripSamples()
 * through appendNumber() and back through both the scanner and the simdjson parser. The last test
 * drives a Writer through nested containers to see where the commas fall.
 */
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "util/json_reader.h"
#include "util/json_scan.h"

namespace tolvo::json {
namespace {

std::string encoded(std::string_view text) {
  std::string out;
  appendString(out, text);
  return out;
}

TEST(JsonString, EscapesByTheProgramsRules) {
  const struct {
    std::string_view input;
    std::string_view json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
      {"line\nfeed\r\ttab", R"("line\nfeed\r\ttab")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\b\f", R"("\b\f")"},
      {"sep\u2028par\u2029", R"("sep\u2028par\u2029")"},
      {"café 😀", "\"café 😀\""},
      {"bad\xff byte", R"("bad\ufffd byte")"},
      {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"del \x7f", "\"del \x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.input), c.json) << c.input;
}

// Long plain runs are scanned in blocks; a special byte must be found
// wherever it falls in or across a block.
TEST(JsonString, FindsSpecialBytesAtEveryPositionOfALongRun) {
  const struct {
    std::string_view input;
    std::string_view json;
  } specials[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\n", "\\n"},
      {"\x1f", "\\u001f"},
      {"\x7f", "\x7f"},
      {"\xff", "\\ufffd"},
      {"é", "é"},
      {"\xe2\x80\xa8", "\\u2028"},
      {" ", " "},
  };
  // Inserting at 0 to 40 puts the special text before, inside and after the run. The entries for
  // DEL, é and the space expect no escape, so stopping at them must not change them.
  const std::string plain(40, 'A');
  for (const auto& s : specials) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      const std::string input = plain.substr(0, at) + std::string(s.input) + plain.substr(at);
      const std::string expected = "\"" + plain.substr(0, at) + std::string(s.json) + plain.substr(at) + "\"";
      ASSERT_EQ(encoded(input), expected) << s.input << " at " << at;
    }
  }
}

// The literal 9007199254740993.0 is 2^53 + 1, which a double cannot hold; it rounds to 2^53, hence
// the expected 9007199254740992. NaN and the infinities become null because JSON has no number for
// them.
TEST(JsonNumber, ShortestRoundTripForms) {
  const struct {
    double value;
    std::string_view json;
  } cases[] = {{0, "0"},
               {-0.0, "-0.0"},
               {150, "150"},
               {-2.5, "-2.5"},
               {0.1, "0.1"},
               {1e21, "1e+21"},
               {1e-7, "1e-07"},
               {123456789, "123456789"},
               {9007199254740993.0, "9007199254740992"},
               {-461168601842738790400.0, "-4.611686018427388e+20"},
               {1e20, "1e+20"},
               {0x1p63, "9.223372036854776e+18"},
               {std::nan(""), "null"},
               {std::numeric_limits<double>::infinity(), "null"},
               {-std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    std::string out;
    appendNumber(out, c.value);
    EXPECT_EQ(out, c.json);
  }
}

// The digits of a number's text between its first and last non-zero digit.
std::string significantDigits(std::string_view number) {
  std::string digits;
  // The exponent is cut off first so that its digits do not count; without one, find_first_of
  // gives npos and substr keeps the whole text. For 1.50e+03 the digits are 150 and the result is
  // 15.
  for (const char c : number.substr(0, number.find_first_of("eE")))
    if (c >= '0' && c <= '9') digits += c;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "";
  return digits.substr(first, digits.find_last_not_of('0') - first + 1);
}

// The doubles a round trip must survive: edges of the format, whole numbers
// around 2^53, 2^63 and 1e21, and random bit patterns.
std::vector<double> roundTripSamples() {
  using limits = std::numeric_limits<double>;
  std::vector<double> samples{0.0,
                              -0.0,
                              limits::denorm_min(),
                              -limits::denorm_min(),
                              limits::min(),
                              std::nextafter(limits::min(), 0.0),
                              limits::max(),
                              limits::lowest(),
                              limits::epsilon(),
                              0.1,
                              1.0 / 3,
                              1e-6,
                              1e-7,
                              5e-324,
                              1.7976931348623157e308};
  for (const double centre : {0x1p53, 0x1p63, 0x1p64, 1e21, 1e20, 1e16, 1e-6}) {
    double below = centre, above = centre;
    for (int i = 0; i < 200; ++i) {
      // Each step moves to the adjacent double on either side, so every centre adds 800 samples
      // that differ from it by the smallest possible amounts.
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, limits::infinity());
      samples.insert(samples.end(), {below, above, -below, -above});
    }
  }
  for (std::int64_t k = -1000; k <= 1000; ++k) {
    // Above 2^53 doubles are 2 apart, so an odd positive k is rounded: k = 1 gives 2^53 again and
    // k = 3 gives 2^53 + 4. The repeats do no harm.
    samples.push_back(0x1p53 + static_cast<double>(k));
    samples.push_back(-(0x1p53 + static_cast<double>(k)));
  }
  // The fixed seed makes each run test the same values.
  std::mt19937_64 random(20240611);
  while (samples.size() < 200000) {
    const double value = std::bit_cast<double>(random());
    // Infinities and NaN are written as null, so they could not come back.
    if (std::isfinite(value)) samples.push_back(value);
  }
  return samples;
}

TEST(JsonNumber, EveryFiniteDoubleSurvivesBothReadersBitForBit) {
  simdjson::dom::parser parser;
  for (const double value : roundTripSamples()) {
    std::string text;
    appendNumber(text, value);
    const auto same = [value](double back) {
      // Compared as bits, since == holds 0.0 and -0.0 equal and would miss a lost sign.
      return std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(value);
    };

    const auto scanned = scanDocument(text);
    ASSERT_TRUE(scanned) << text << ": " << scanned.error().message;
    ASSERT_EQ(scanned->kind, scannedKind::number) << text;
    ASSERT_TRUE(same(decodeNumber(scanned->text))) << value << " written as " << text;

    const auto element = parseDocument(parser, text);
    ASSERT_TRUE(element) << text << ": " << element.error().message;
    double back = 0;
    // simdjson returns an error code here, zero for success, so false is the good result.
    ASSERT_FALSE(element->get_double().get(back)) << text;
    ASSERT_TRUE(same(back)) << value << " written as " << text;

    // Shortest: as many significant digits as the shortest exact form has.
    if (value != std::trunc(value)) {
      char shortest[64];
      // Without a precision, to_chars gives the fewest digits that read back exactly. It writes no
      // terminator, so the view needs the end pointer.
      const auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
      ASSERT_EQ(significantDigits(text), significantDigits(std::string_view(shortest, end))) << value << " as " << text;
    }
  }
}

TEST(JsonWriter, PlacesCommasInNestedContainers) {
  std::string out;
  Writer w(out);
  // A value directly after its key takes no comma, but an element or key after a sibling does. The
  // empty object and the raw text must count as values for this.
  w.beginObject()
      .key("a")
      .integer(1)
      .key("b")
      .beginArray()
      .string("x")
      .boolean(true)
      .null()
      .beginObject()
      .endObject()
      .endArray()
      .key("c")
      .raw(R"({"k":1})")
      .endObject();
  EXPECT_EQ(out, R"({"a":1,"b":["x",true,null,{}],"c":{"k":1}})");
}

}  // namespace
}  // namespace tolvo::json
