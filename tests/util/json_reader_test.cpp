#include <gtest/gtest.h>

#include "util/json_reader.h"
#include "util/json_value.h"

namespace tolvo::json {
namespace {

TEST(JsonValue, ParsesEveryKindAndWritesItBack) {
  auto value = parseValue(R"({"s":"x","n":2.5,"i":3,"b":false,"z":null,"a":[1,"two"],"o":{"k":"v"}})");
  ASSERT_TRUE(value.ok()) << value.error().message;
  EXPECT_EQ(value->find("s")->asString(), "x");
  EXPECT_EQ(value->find("n")->asNumber(), 2.5);
  EXPECT_EQ(value->find("i")->asNumber(), 3.0);
  EXPECT_FALSE(value->find("b")->asBool());
  EXPECT_EQ(value->find("z"), nullptr) << "null counts as absent";
  EXPECT_EQ(value->find("a")->items().size(), 2u);
  EXPECT_EQ(toJson(*value), R"({"s":"x","n":2.5,"i":3,"b":false,"z":null,"a":[1,"two"],"o":{"k":"v"}})");
}

TEST(JsonValue, MatchesNamesWithoutRegardToCaseButPrefersExact) {
  auto value = parseValue(R"({"PATH":"upper","Path":"mixed","other":1})");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->find("path")->asString(), "mixed") << "last folded match";
  EXPECT_EQ(value->find("PATH")->asString(), "upper") << "exact match wins";
  EXPECT_EQ(value->find("missing"), nullptr);
}

TEST(JsonValue, RejectsInvalidText) {
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "nul"}) EXPECT_FALSE(parseValue(text).ok()) << text;
}

TEST(JsonReader, TypedReadsReportWrongKinds) {
  simdjson::dom::parser parser;
  auto doc = parseDocument(parser, R"({"Name":"x","count":"7","flag":null})");
  ASSERT_TRUE(doc.ok());
  DomObject object = doc->get_object().value();
  std::string name = "unchanged", absent = "kept";
  long long count = 0;
  bool flag = true;
  EXPECT_TRUE(readString(object, "name", name));
  EXPECT_EQ(name, "x");
  EXPECT_TRUE(readString(object, "absent", absent));
  EXPECT_EQ(absent, "kept");
  EXPECT_FALSE(readInt64(object, "count", count)) << "a string is not a number";
  EXPECT_TRUE(readBool(object, "flag", flag));
  EXPECT_FALSE(flag) << "null leaves the zero value";
}

}  // namespace
}  // namespace tolvo::json
