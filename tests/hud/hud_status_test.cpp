/*
 * Pins the exact text hudStatusJson gives for a table of statuses, so key order, omitted fields
 * and escaping are all checked by one string comparison per row.
 */
#include "hud/hud_status.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

TEST(HudStatusJson, KeysInOrderWithEmptyAndZeroFieldsLeftOut) {
  const struct {
    const char* name;
    hudStatus status;
    const char* json;
  } cases[] = {
      // active, pid, action, detail, x, y, seq, hidden, startedAt
      {"third action, before any capture",
       {true, 4242, "Moving the pointer", "640, 360", 640, 360, 3, std::nullopt, 1718000000},
       R"({"active":true,"pid":4242,"action":"Moving the pointer","detail":"640, 360","x":640,"y":360,"seq":3,"startedAt":1718000000})"},
      {"first state of a launch",
       {true, 7, "Starting", "", 0, 0, 0, std::nullopt, 1718000000},
       R"({"active":true,"pid":7,"action":"Starting","startedAt":1718000000})"},
      {"hidden false is still written",
       {true, 7, "Reading the screen", "", 0, 0, 1, false, 5},
       R"({"active":true,"pid":7,"action":"Reading the screen","seq":1,"hidden":false,"startedAt":5})"},
      {"hidden true", {true, 7, "", "", 0, 0, 0, true, 5}, R"({"active":true,"pid":7,"hidden":true,"startedAt":5})"},
      {"inactive, everything zero", {}, R"({"active":false,"pid":0,"startedAt":0})"},
      {"a negative x alone",
       {true, 1, "", "", -5, 0, 0, std::nullopt, 1},
       R"({"active":true,"pid":1,"x":-5,"startedAt":1})"},
      {"strings escaped",
       {true, 1, "Bringing a window forward", "\"a\" <b> & c\\d", 0, 0, 0, std::nullopt, 1},
       R"({"active":true,"pid":1,"action":"Bringing a window forward","detail":"\"a\" \u003cb\u003e \u0026 c\\d","startedAt":1})"},
  };
  // The row's name is added to a failure, since the loop gives every row the same source position.
  for (const auto& c : cases) EXPECT_EQ(hudStatusJson(c.status), c.json) << c.name;
}

}  // namespace
}  // namespace tolvo
