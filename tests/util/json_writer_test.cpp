#include "util/json_writer.h"

#include <gtest/gtest.h>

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
  const std::string plain(40, 'A');
  for (const auto& s : specials) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      const std::string input = plain.substr(0, at) + std::string(s.input) + plain.substr(at);
      const std::string expected = "\"" + plain.substr(0, at) + std::string(s.json) + plain.substr(at) + "\"";
      ASSERT_EQ(encoded(input), expected) << s.input << " at " << at;
    }
  }
}

TEST(JsonNumber, ShortestRoundTripForms) {
  const struct {
    double value;
    std::string_view json;
  } cases[] = {{0, "0"},        {150, "150"},    {-2.5, "-2.5"},          {0.1, "0.1"},
               {1e21, "1e+21"}, {1e-7, "1e-07"}, {123456789, "123456789"}};
  for (const auto& c : cases) {
    std::string out;
    appendNumber(out, c.value);
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonWriter, PlacesCommasInNestedContainers) {
  std::string out;
  Writer w(out);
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
