/*
 * Builds tool descriptions with toolSchema and compares their serialized JSON byte for byte, so
 * member order, escaping and omitted members are all pinned.
 */
#include <gtest/gtest.h>

#include "workspace/tool_schema.h"

namespace tolvo {
namespace {

TEST(ToolSchema, MembersAreWrittenInAlphabeticalOrder) {
  const json::Value schema =
      toolSchema("zoom", "Zoom <in> & out.", {{"z", "number", "Last."}, {"a", "string", "First."}}, {"z", "a"});
  EXPECT_EQ(
      json::toJson(schema),
      R"({"function":{"description":"Zoom \u003cin\u003e \u0026 out.","name":"zoom","parameters":)"
      R"({"properties":{"a":{"description":"First.","type":"string"},"z":{"description":"Last.","type":"number"}},)"
      R"("required":["z","a"],"type":"object"}},"type":"function"})");
}

// "properties" stays as an empty object even without arguments; only "required" is dropped.
TEST(ToolSchema, NoRequiredNamesMeansNoRequiredMember) {
  const json::Value schema = toolSchema("t", "d", {});
  EXPECT_EQ(
      json::toJson(schema),
      R"({"function":{"description":"d","name":"t","parameters":{"properties":{},"type":"object"}},"type":"function"})");
}

}  // namespace
}  // namespace tolvo

namespace tolvo {
namespace {

// The extra "enum" lands between "description" and "type" instead of being appended.
TEST(ToolSchema, FurtherKeywordsOfAnArgumentAreSortedIn) {
  const json::Value schema = toolSchema(
      "t", "d", {{"b", "string", "Pick.", {{"enum", json::Value::makeArray({json::Value::makeString("x")})}}}});
  EXPECT_EQ(json::toJson(schema),
            R"({"function":{"description":"d","name":"t","parameters":{"properties":{"b":{"description":"Pick.",)"
            R"("enum":["x"],"type":"string"}},"type":"object"}},"type":"function"})");
}

}  // namespace
}  // namespace tolvo
