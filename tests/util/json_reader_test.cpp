/*
 * Checks that built JSON values are written in insertion order, and that typed reads from a parsed
 * document handle absent, null and wrongly typed members.
 */
#include <gtest/gtest.h>

#include "util/json_reader.h"
#include "util/json_value.h"

namespace tolvo::json {
namespace {

TEST(JsonValue, WritesWhatWasBuiltInItsOrder) {
  const Value value = Value::makeObject({{"s", Value::makeString("x")},
                                         {"n", Value::makeNumber(2.5)},
                                         {"b", Value::makeBool(false)},
                                         {"z", Value()},
                                         {"a", Value::makeArray({Value::makeNumber(1), Value::makeString("two")})}});
  EXPECT_EQ(toJson(value), R"({"s":"x","n":2.5,"b":false,"z":null,"a":[1,"two"]})");
}

TEST(JsonReader, TypedReadsReportWrongKinds) {
  // Must outlive doc and object, which refer to memory the parser owns.
  simdjson::dom::parser parser;
  auto doc = parseDocument(parser, R"({"Name":"x","count":"7","flag":null})");
  ASSERT_TRUE(doc.ok());
  DomObject object = doc->get_object().value();
  std::string name = "unchanged", absent = "kept";
  long long count = 0;
  bool flag = true;
  // Finds "Name" although the case differs.
  EXPECT_TRUE(readString(object, "name", name));
  EXPECT_EQ(name, "x");
  // An absent member is a success that leaves the caller's value alone, whereas null below
  // overwrites true with false.
  EXPECT_TRUE(readString(object, "absent", absent));
  EXPECT_EQ(absent, "kept");
  EXPECT_FALSE(readInt64(object, "count", count)) << "a string is not a number";
  EXPECT_TRUE(readBool(object, "flag", flag));
  EXPECT_FALSE(flag) << "null leaves the zero value";
}

}  // namespace
}  // namespace tolvo::json
