/*
 * Checks how a tool row becomes the JSON schema and how a row is found by name. The schema cases
 * compare the whole serialised text, so member order, escaping and left-out members are pinned
 * together. The lookup case compares addresses, so it must get the table's own row back.
 */
#include "core/tool_table.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

toolResult noop(const toolArgs&, const toolContext&) { return toolSuccess(""); }

// The handler and the Config member are the same for each row, as the cases here look only at the
// schema and the name.
toolRow row(std::string name, std::string description, std::vector<toolProperty> properties,
            std::vector<std::string> required = {}) {
  return {std::move(name), std::move(description), std::move(properties), std::move(required), noop, &Config::Tools};
}

// Properties given as z, a come out as a, z, while the required array keeps the caller's order, z
// before a.
TEST(ToolSchema, MembersAreWrittenInAlphabeticalOrder) {
  const json::Value schema =
      toolSchema(row("zoom", "Zoom <in> & out.", {{"z", "number", "Last."}, {"a", "string", "First."}}, {"z", "a"}));
  EXPECT_EQ(
      json::toJson(schema),
      R"({"function":{"description":"Zoom \u003cin\u003e \u0026 out.","name":"zoom","parameters":)"
      R"({"properties":{"a":{"description":"First.","type":"string"},"z":{"description":"Last.","type":"number"}},)"
      R"("required":["z","a"],"type":"object"}},"type":"function"})");
}

TEST(ToolSchema, NoRequiredNamesMeansNoRequiredMember) {
  EXPECT_EQ(
      json::toJson(toolSchema(row("t", "d", {}))),
      R"({"function":{"description":"d","name":"t","parameters":{"properties":{},"type":"object"}},"type":"function"})");
}

TEST(ToolSchema, FurtherKeywordsOfAnArgumentAreSortedIn) {
  const json::Value schema = toolSchema(
      row("t", "d", {{"b", "string", "Pick.", {{"enum", json::Value::makeArray({json::Value::makeString("x")})}}}}));
  EXPECT_EQ(json::toJson(schema),
            R"({"function":{"description":"d","name":"t","parameters":{"properties":{"b":{"description":"Pick.",)"
            R"("enum":["x"],"type":"string"}},"type":"object"}},"type":"function"})");
}

// Case and a trailing space both count, and an empty table gives null.
TEST(ToolTable, RowsAreFoundByTheirExactName) {
  const std::vector<toolRow> table{row("read_file", "", {}), row("list_files", "", {})};
  EXPECT_EQ(findTool(table, "list_files"), &table[1]);
  EXPECT_EQ(findTool(table, "Read_File"), nullptr);
  EXPECT_EQ(findTool(table, "read_file "), nullptr);
  EXPECT_EQ(findTool({}, "read_file"), nullptr);
}

}  // namespace
}  // namespace tolvo
