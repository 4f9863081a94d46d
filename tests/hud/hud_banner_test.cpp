/*
 * Pins the exact text of the terminal banner, plain and coloured, with the colour setting put back
 * after each case.
 */
#include "hud/hud_banner.h"

#include <gtest/gtest.h>

#include "terminal/palette.h"

namespace tolvo {
namespace {

class HudBanner : public ::testing::Test {
 protected:
  // saved_ is filled before the test body runs, so the earlier setting comes back even when an
  // expectation fails.
  ~HudBanner() override { setColourEnabled(saved_); }
  bool saved_ = colourEnabled();
};

TEST_F(HudBanner, PlainWithoutColour) {
  setColourEnabled(false);
  EXPECT_EQ(terminalAurora(), "  \u258C Tolvo is using your computer. Tap to stop. \u2590");
}

TEST_F(HudBanner, AuroraBarsAroundTheSentenceWithColour) {
  setColourEnabled(true);
  EXPECT_EQ(terminalAurora(),
            "\033[38;2;216;251;80m\u258C\033[38;2;94;234;212m\u258C\033[38;2;124;108;246m\u258C "
            "\033[38;2;241;240;234mTolvo is using your computer.\033[0m "
            "\033[38;2;216;251;80mTap to stop.\033[0m "
            "\033[38;2;124;108;246m\u258C\033[38;2;94;234;212m\u258C\033[38;2;216;251;80m\u258C\033[0m");
}

}  // namespace
}  // namespace tolvo
