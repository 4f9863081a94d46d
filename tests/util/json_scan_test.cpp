// The validating scanner behind tool arguments: what it accepts and refuses,
// and how values are decoded one at a time.
#include "util/json_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tolvo::json {
namespace {

// The scanned text is the value's own slice of the input: white space around it is gone, while
// inner spacing and escapes stay as written.
TEST(JsonScan, AcceptsEveryKindWithWhiteSpaceAround) {
  const struct {
    const char* text;
    scannedKind kind;
    const char* value;
  } cases[] = {
      {" {\"a\" : [1, 2.5e-3, -0, true, false, null, \"x\"]}\n", scannedKind::object,
       "{\"a\" : [1, 2.5e-3, -0, true, false, null, \"x\"]}"},
      {"[]", scannedKind::array, "[]"},
      {"\t\"\\u00e9\\n\\\"\"\r", scannedKind::string, "\"\\u00e9\\n\\\"\""},
      {"-12.5E+3", scannedKind::number, "-12.5E+3"},
      {"null", scannedKind::null, "null"},
      {"true", scannedKind::boolean, "true"},
      {"\"h\xC3\xA9llo \xE2\x9C\x93\"", scannedKind::string, "\"h\xC3\xA9llo \xE2\x9C\x93\""},
  };
  for (const auto& c : cases) {
    const auto scanned = scanDocument(c.text);
    ASSERT_TRUE(scanned.ok()) << c.text << ": " << scanned.error().message;
    EXPECT_EQ(scanned->kind, c.kind) << c.text;
    EXPECT_EQ(scanned->text, c.value) << c.text;
  }
}

// Offsets count from zero and name the byte where scanning could not go on. In {"a":1 "b":2} that
// is the second member's quote at byte 7, after the skipped blank. Input that could still become
// valid, such as "1.", is reported as ending too early, without an offset. For "01" the 0 is
// already a complete number, so the 1 is left over.
TEST(JsonScan, RefusesWhatIsNotJsonAndSaysWhere) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "the text ends too early"},
      {"{", "the text ends too early"},
      {R"({"path":)", "the text ends too early"},
      {R"({"a":})", "expected a value at byte 5"},
      {"[1,]", "expected a value at byte 3"},
      {"nul", "expected a value at byte 0"},
      {"{oops", "expected a member name at byte 1"},
      {R"({"a" 1})", "expected ':' at byte 5"},
      {R"({"a":1 "b":2})", "expected ',' or '}' at byte 7"},
      {"[1 2]", "expected ',' or ']' at byte 3"},
      {"01", "unexpected text after the value at byte 1"},
      {"1.", "the text ends too early"},
      {"1.e3", "a number without digits after its point at byte 2"},
      {"1e+x", "a number without digits in its exponent at byte 3"},
      {"2e+", "the text ends too early"},
      {"+1", "expected a value at byte 0"},
      {"\"tab\there\"", "a control character inside a string at byte 4"},
      {R"("\x")", "an invalid escape at byte 1"},
      {R"("\u12G4")", "an invalid \\u escape at byte 1"},
      {"\"\xFF\"", "invalid UTF-8 at byte 1"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 at byte 1"},  // an encoded surrogate
      {"{} {}", "unexpected text after the value at byte 3"},
      {std::string(300, '[') + std::string(300, ']'), "nesting deeper than 256 levels at byte 256"},
  };
  for (const auto& c : cases) {
    const auto scanned = scanDocument(c.text);
    ASSERT_FALSE(scanned.ok()) << c.text;
    EXPECT_EQ(scanned.error().message, c.error) << c.text;
  }
  // 256 brackets fill bytes 0 to 255, so the 257th, at byte 256, is the first one refused.
  EXPECT_TRUE(scanDocument(std::string(256, '[') + std::string(256, ']')).ok()) << "the deepest nesting allowed";
}

std::vector<scannedMember> membersOf(const scannedValue& object) {
  std::vector<scannedMember> members;
  forEachMember(object, [&](const scannedMember& member) {
    members.push_back(member);
    // Returning true asks for the next member; false would end the walk.
    return true;
  });
  return members;
}

std::vector<scannedValue> elementsOf(const scannedValue& array) {
  std::vector<scannedValue> elements;
  forEachElement(array, [&](const scannedValue& element) {
    elements.push_back(element);
    return true;
  });
  return elements;
}

TEST(JsonScan, MembersAndElementsInTheirOrder) {
  // The "}" inside a string must not close the object around it, and the escaped quote must not
  // end the member name.
  const auto object = scanDocument(R"( { "a" : 1 , "b\"c":[ 1 , {"d":"}"} ] , "e" : null } )");
  ASSERT_TRUE(object.ok());
  const std::vector<scannedMember> members = membersOf(*object);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].rawName, R"("a")");
  EXPECT_EQ(members[0].value.text, "1");
  EXPECT_EQ(members[1].rawName, R"("b\"c")");
  EXPECT_EQ(members[1].value.text, R"([ 1 , {"d":"}"} ])");
  EXPECT_EQ(members[2].value.kind, scannedKind::null);

  // A member's value can be walked directly, without scanning its text again.
  const std::vector<scannedValue> elements = elementsOf(members[1].value);
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].kind, scannedKind::number);
  EXPECT_EQ(elements[1].text, R"({"d":"}"})");
  EXPECT_TRUE(membersOf(elements[0]).empty()) << "a number has no members";
  EXPECT_TRUE(elementsOf(scanDocument("[ ]").value()).empty());

  int seen = 0;
  // The callback returns true at 1 and false at 2, so the third element is never visited.
  forEachElement(scanDocument("[1,2,3]").value(), [&](const scannedValue&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2) << "the walk stops when asked";
}

// The pair d83d, de00 joins into the single code point U+1F600, four bytes in UTF-8. Half a pair
// has no valid encoding, so it becomes U+FFFD and the text after it is kept.
TEST(JsonScan, DecodesStrings) {
  const struct {
    const char* quoted;
    const char* text;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u2713")", "\xC3\xA9\xE2\x9C\x93"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d x")", "\xEF\xBF\xBD x"},  // a high surrogate alone
      {R"("\ude00")", "\xEF\xBF\xBD"},      // a low surrogate alone
  };
  for (const auto& c : cases) EXPECT_EQ(decodeString(c.quoted), c.text) << c.quoted;
  // Kept out of the table because a C string would end at the zero byte; the explicit length
  // compares it.
  EXPECT_EQ(decodeString(R"("\u0000")"), std::string(1, '\0'));
}

// Numbers too large become infinity and those too small become zero, each with its sign, rather
// than an error. The first has more digits than a 64-bit integer can hold.
TEST(JsonScan, DecodesNumbersAsTheNearestDouble) {
  EXPECT_EQ(decodeNumber("99999999999999999999"), 1e20);
  EXPECT_EQ(decodeNumber("-2.5e-3"), -0.0025);
  EXPECT_EQ(decodeNumber("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(decodeNumber("-1e999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(decodeNumber("1e-999"), 0.0);
  // Comparing with 0.0 can't tell -0.0 apart, so the sign bit is checked.
  EXPECT_TRUE(std::signbit(decodeNumber("-1e-999")));
}

// Only white space between tokens is dropped; blanks and escapes inside member names and strings
// stay as written.
TEST(JsonScan, CompactTextKeepsStringsWhole) {
  const auto value = scanDocument("[ 1 , { \"a b\" : \" x \\\" \" } ]");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(compactText(*value), R"([1,{"a b":" x \" "}])");
}

}  // namespace
}  // namespace tolvo::json
