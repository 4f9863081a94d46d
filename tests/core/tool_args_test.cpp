/*
 * Checks how a tool's JSON arguments are decoded and then read as text, integers, floating-point
 * numbers, lists or nested objects. toolArgs::decode rejects malformed input and numbers out of
 * range up front, so the readers work on arguments that have already been decoded. A reader
 * doesn't report an error: when a value is absent, null or unusable, it returns an empty result or
 * the fallback passed by the caller, which is -1 in the tables below.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/tool_args.h"
#include "support/tool_bench.h"

namespace tolvo {
namespace {

toolArgs argsFrom(const std::string& text) { return test::args(text); }

// Numbers come out with as few digits as needed, in exponent form from a million upwards and below
// 0.0001: 123456 stays plain while 1234567 becomes 1.234567e+06. A list is returned as its JSON
// text, and null reads like a missing argument.
TEST(StringArg, EveryKindOfValue) {
  const struct {
    std::string json;
    std::string text;
  } cases[] = {
      {R"({"v":"  padded  "})", "  padded  "},
      {R"({"v":7})", "7"},
      {R"({"v":42})", "42"},
      {R"({"v":2.5})", "2.5"},
      {R"({"v":-0.5})", "-0.5"},
      {R"({"v":1000000})", "1e+06"},
      {R"({"v":123456})", "123456"},
      {R"({"v":1234567})", "1.234567e+06"},
      {R"({"v":0.0001})", "0.0001"},
      {R"({"v":0.00001})", "1e-05"},
      {R"({"v":1e300})", "1e+300"},
      {R"({"v":0.1})", "0.1"},
      {R"({"v":false})", "false"},
      {R"({"v":true})", "true"},
      {R"({"v":null})", ""},
      {R"({})", ""},
      {R"({"v":[1,"a"]})", R"([1,"a"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(stringArg(argsFrom(c.json), "v"), c.text) << c.json;
  EXPECT_EQ(stringArg(toolArgs(), "v"), "");
}

// Text is scanned past leading spaces and tabs, though not past a newline, then for an optional
// sign and digits; whatever follows is ignored. Numbers are cut towards zero, so -2.9 gives -2.
// The limits depend on the neighbouring doubles: 9223372036854774784 is the largest one below 2^63
// and fits, and -9223372036854777856 is the next one below -2^63 and does not.
TEST(IntArg, ScansAndTruncates) {
  const struct {
    std::string json;
    std::int64_t value;
  } cases[] = {
      {R"({"v":"12abc"})", 12},
      {R"({"v":"abc"})", -1},
      {R"({"v":" \t-34 x"})", -34},
      {R"({"v":"+5"})", 5},
      {R"({"v":"-"})", -1},
      {R"({"v":"\n5"})", -1},
      {R"({"v":"30"})", 30},
      {R"({"v":"9223372036854775807"})", std::numeric_limits<std::int64_t>::max()},
      {R"({"v":"-9223372036854775808"})", std::numeric_limits<std::int64_t>::min()},
      {R"({"v":"9223372036854775808"})", -1},
      {R"({"v":2.9})", 2},
      {R"({"v":-2.9})", -2},
      {R"({"v":2.5})", 2},
      {R"({"v":1e30})", -1},
      // As numbers, the edges of the 64-bit range: 2^63 and beyond do not
      // fit (9223372036854775807 reads as the double 2^63), -2^63 does.
      {R"({"v":9223372036854775808})", -1},
      {R"({"v":9223372036854775807})", -1},
      {R"({"v":9223372036854774784})", 9223372036854774784},
      {R"({"v":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
      {R"({"v":-9223372036854777856})", -1},
      {R"({"v":-9223372036854775808.9})", std::numeric_limits<std::int64_t>::min()},
      {R"({"v":true})", -1},
      {R"({"v":null})", -1},
      {R"({"v":[3]})", -1},
      {R"({})", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(intArg(argsFrom(c.json), "v", -1), c.value) << c.json;
}

// The longest usable number at the start counts: "3e" gives 3 because no digits follow the e. Text
// that overflows, such as "1e999", gives the fallback instead of infinity, and "nan" is not taken
// as a number.
TEST(FloatArg, ScansNumbersOutOfText) {
  const struct {
    std::string json;
    double value;
  } cases[] = {
      {R"({"v":"1.5e2"})", 150}, {R"({"v":" -2.25px"})", -2.25}, {R"({"v":"+.5"})", 0.5}, {R"({"v":"7."})", 7},
      {R"({"v":"3e"})", 3},      {R"({"v":"1e999"})", -1},       {R"({"v":"."})", -1},    {R"({"v":"x1"})", -1},
      {R"({"v":"nan"})", -1},    {R"({"v":0.125})", 0.125},      {R"({"v":false})", -1},  {R"({})", -1},
  };
  // Comparing doubles for equality works here because each expected value has an exact binary
  // form.
  for (const auto& c : cases) EXPECT_EQ(floatArg(argsFrom(c.json), "v", -1), c.value) << c.json;
}

// Text is split at commas and its pieces are trimmed, whereas strings in a list keep their
// padding, as " x " shows. Blank entries are dropped from both, and so are list entries that are
// not strings.
TEST(StringListArg, SplitsTextAndFiltersLists) {
  using list = std::vector<std::string>;
  const struct {
    std::string json;
    list values;
  } cases[] = {
      {R"({"v":"a, ,b,"})", {"a", "b"}},
      {R"({"v":" ctrl , shift "})", {"ctrl", "shift"}},
      {R"({"v":""})", {}},
      {R"({"v":[" x ","",3,"y"]})", {" x ", "y"}},
      {R"({"v":["  ",null,{"a":1}]})", {}},
      {R"({"v":3})", {}},
      {R"({"v":true})", {}},
      {R"({"v":{"a":"b"}})", {}},
      {R"({"v":null})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(stringListArg(argsFrom(c.json), "v"), c.values) << c.json;
}

}  // namespace
}  // namespace tolvo

namespace tolvo {
namespace {

TEST(ToolArgs, DecodeTakesOneObjectOrNothing) {
  // Blank text and null count as a call without arguments, which succeeds with nothing to find.
  for (const char* none : {"", "  \n", "null", " null "}) {
    const auto decoded = toolArgs::decode(none);
    ASSERT_TRUE(decoded.ok()) << none;
    EXPECT_FALSE(decoded->find("path")) << none;
  }
  for (const char* bad : {"[1]", R"("path")", R"({"path":)", "{oops", "7"}) {
    const auto decoded = toolArgs::decode(bad);
    ASSERT_FALSE(decoded.ok()) << bad;
    EXPECT_FALSE(decoded.error().message.empty()) << bad;
  }
  EXPECT_EQ(toolArgs::decode("[1]").error().message, "arguments must be a JSON object");
}

TEST(ToolArgs, NamesMatchExactlyAndTheLastOfTwinsWins) {
  const toolArgs args = test::args(R"({"PATH":"upper","path":"first","pa\u0074h":"last","nothing":null})");
  EXPECT_EQ(stringArg(args, "path"), "last") << "a repeated name keeps its last value, escapes resolved";
  EXPECT_EQ(stringArg(args, "PATH"), "upper");
  EXPECT_EQ(stringArg(args, "Path"), "") << "no match without regard to case";
  EXPECT_FALSE(args.find("nothing")) << "null is absent";

  const toolArgs shadowed = test::args(R"({"v":"x","v":null})");
  EXPECT_FALSE(shadowed.find("v")) << "a later null hides an earlier value";
}

TEST(ToolArgs, EveryNumberIsADouble) {
  const toolArgs args = test::args(R"({"big":99999999999999999999,"max":1.7976931348623157e308,"n":-7})");
  // The literal has twenty nines, and the nearest double to it is exactly 1e20.
  EXPECT_EQ(floatArg(args, "big", 0), 1e20);
  EXPECT_EQ(stringArg(args, "big"), "1e+20");
  EXPECT_EQ(intArg(args, "big", -1), -1) << "beyond 64 bits";
  EXPECT_EQ(intArg(args, "max", -1), -1);
  EXPECT_EQ(floatArg(args, "max", 0), 1.7976931348623157e308);
  EXPECT_EQ(intArg(args, "n", 0), -7);
}

TEST(ToolArgs, ANumberBeyondTheRangeOfDoublesIsAnErrorWhereverItStands) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"amount":1e400})", "the number 1e400 is beyond the range of numbers"},
      {R"({"x":-1E+309})", "the number -1E+309 is beyond the range of numbers"},
      {R"({"region":{"width":[0,2e308]}})", "the number 2e308 is beyond the range of numbers"},
      {R"({"n":1000000000000000000000000000000000000000000000000000e300})",
       "the number 1000000000000000000000000000000000000000… is beyond the range of numbers"},
  };
  // The limit applies to the value, not to the exponent: in the last row e300 alone would fit, but
  // the long run of digits carries it past the largest double. The message quotes the number as
  // written and shortens a long one with an ellipsis.
  for (const auto& c : cases) {
    const auto decoded = toolArgs::decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().message, c.message);
  }
  // Too small to tell from zero is zero, as JSON readers take it; a string
  // is text until a reader scans it.
  for (const char* fine : {R"({"v":1e-400})", R"({"v":"1e400"})", R"({"v":-0.0})"})
    EXPECT_TRUE(toolArgs::decode(fine).ok()) << fine;
}

// Within the nested object the last of two equal names wins again, so "x" is 30. Reading the same
// object as text returns the original JSON, with both of them still in it.
TEST(ToolArgs, ObjectMembersAreArgumentsOfTheirOwn) {
  const toolArgs args = test::args(R"({"region":{"x":10,"y":"20","x":30},"flat":[1]})");
  const std::optional<toolArgs> region = objectArg(args, "region");
  ASSERT_TRUE(region);
  EXPECT_EQ(intArg(*region, "x", 0), 30);
  EXPECT_EQ(intArg(*region, "y", 0), 20);
  EXPECT_FALSE(objectArg(args, "flat"));
  EXPECT_FALSE(objectArg(args, "missing"));
  EXPECT_EQ(stringArg(args, "region"), R"({"x":10,"y":"20","x":30})");
}

}  // namespace
}  // namespace tolvo
