/*
 * Checks when colour is allowed and what painting adds to a text. The decision is a function of
 * its two arguments, while painting follows a process-wide flag, so the tests that switch the flag
 * share a fixture that puts it back.
 */
#include "terminal/palette.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

class ColourFlag : public ::testing::Test {
 protected:
  ~ColourFlag() override { setColourEnabled(saved_); }
  // Read before the test body runs; the destructor restores it even after a failed assertion.
  bool saved_ = colourEnabled();
};

TEST(ColourDecision, NoColorAndTheOutputDeviceDecide) {
  EXPECT_TRUE(decideColour("", true));
  EXPECT_FALSE(decideColour("1", true));
  EXPECT_FALSE(decideColour("", false));
  EXPECT_FALSE(decideColour("0", false));
}

TEST_F(ColourFlag, PaintIsIdentityWhenOff) {
  setColourEnabled(false);
  EXPECT_EQ(paint(palette::lime, "text"), "text");
  EXPECT_EQ(boldText(whiteText("Tolvo Code")), "Tolvo Code");
  EXPECT_EQ(paint(palette::dim, ""), "");
}

TEST_F(ColourFlag, PaintWrapsEvenEmptyTextWhenOn) {
  setColourEnabled(true);
  EXPECT_EQ(paint(palette::dim, ""), "\033[2m\033[0m");
  // Each layer adds its own reset, hence two at the end.
  EXPECT_EQ(boldText(whiteText("T")), "\033[1m\033[38;2;241;240;234mT\033[0m\033[0m");
  // The names differ in places: softText uses stone, whiteText ink.
  const struct {
    std::string (*style)(std::string_view);
    std::string_view code;
  } styles[] = {{limeText, palette::lime}, {grayText, palette::grey}, {softText, palette::stone},
                {whiteText, palette::ink}, {boldText, palette::bold}, {dimText, palette::dim},
                {redText, palette::coral}, {goldText, palette::amber}};
  for (const auto& s : styles) EXPECT_EQ(s.style("x"), std::string(s.code) + "x\033[0m");
}

}  // namespace
}  // namespace tolvo
