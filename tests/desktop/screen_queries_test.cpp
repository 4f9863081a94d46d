/*
 * Covers reading the screen size, the pointer position and the summary line made of both. The two
 * parsers get raw text first; the queries then run through bench.desktop against a fake with set
 * answers. Size and position show a failure in their value, while screenInfo returns an error.
 */
#include "desktop/screen_queries.h"

#include <gtest/gtest.h>

#include "support/fake_desktop.h"
#include "support/tool_bench.h"

namespace tolvo {
namespace {

TEST(ScreenOutput, SizesAndPositionsParseOnlyWhenWhole) {
  // Blanks and line ends around the size are accepted. Anything else gives 0 by 0 and not half a
  // size: "1920x" does not keep its 1920.
  const struct {
    const char* output;
    int width, height;
  } sizes[] = {
      {"1920x1080\r\n", 1920, 1080}, {" 2560x1440 ", 2560, 1440}, {"1920 1080", 0, 0}, {"x1080", 0, 0}, {"1920x", 0, 0},
      {"19a0x1080", 0, 0},           {"1920x1080x2", 0, 0},       {"", 0, 0}};
  for (const auto& c : sizes) {
    const screenSize size = parseDisplaySize(c.output);
    EXPECT_EQ(size.width, c.width) << c.output;
    EXPECT_EQ(size.height, c.height) << c.output;
  }
  const struct {
    const char* output;
    int x, y;
    // Zeros cannot stand for failure as they do for sizes, because 0,0 is a real place for the
    // pointer; negative coordinates are valid too.
    bool known;
  } spots[] = {{"640,360\r\n", 640, 360, true}, {"-5,0", -5, 0, true}, {"640;360", 0, 0, false}, {"640,", 0, 0, false}};
  for (const auto& c : spots) {
    const pointerSpot spot = parsePointerPosition(c.output);
    EXPECT_EQ(spot.x, c.x) << c.output;
    EXPECT_EQ(spot.y, c.y) << c.output;
    EXPECT_EQ(spot.known, c.known) << c.output;
  }
}

class ScreenQueries : public ::testing::Test {
 protected:
  test::ToolBench bench;
  test::FakeDesktop desktop;
};

TEST_F(ScreenQueries, ReadTheScreenAndThePointer) {
  desktop.set("FAKE_PS_SCREEN", "2560x1440");
  desktop.set("FAKE_PS_POINTER", "12,34");
  const Result<std::string> info = bench.desktop.screenInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, "Screen 2560x1440 cursor 12,34");
  EXPECT_EQ(bench.desktop.displaySize().width, 2560);
  const pointerSpot spot = bench.desktop.pointerPosition();
  EXPECT_TRUE(spot.known);
  EXPECT_EQ(spot.y, 34);
  // Each query runs a script of its own, and no answer is reused for the next.
  EXPECT_EQ(desktop.scripts(),
            (std::vector<std::string>{screenInfoScript(), displaySizeScript(), pointerPositionScript()}));
}

TEST_F(ScreenQueries, UnreadableAnswersBecomeEmptyResults) {
  desktop.set("FAKE_PS_SCREEN", "1920 by 1080");
  EXPECT_EQ(bench.desktop.displaySize().width, 0);
  // From here on the fake fails outright. Size and position turn that into the same values as
  // unreadable text; screenInfo alone passes the message on.
  desktop.set("FAKE_PS_MODE", "exit:1");
  EXPECT_EQ(bench.desktop.displaySize().height, 0);
  EXPECT_FALSE(bench.desktop.pointerPosition().known);
  const Result<std::string> info = bench.desktop.screenInfo();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message, "powershell failed: exit status 1");
}

}  // namespace
}  // namespace tolvo
