/*
 * Checks how a terminal width is chosen, from the given COLUMNS text first and a detection
 * callback second, and how a column count is read from a Windows console report.
 */
#include "terminal/console.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

TEST(TermWidth, ColumnsInRangeWinsAndNeverStartsDetection) {
  int detections = 0;
  termWidthSource source([&] { return ++detections, 80; });
  EXPECT_EQ(source.width("120"), 120);
  EXPECT_EQ(source.width("40"), 40);
  EXPECT_EQ(source.width("400"), 400);
  EXPECT_EQ(source.width("+120"), 120) << "a decimal integer may carry its sign";
  EXPECT_EQ(source.width("0120"), 120);
  EXPECT_EQ(detections, 0);
}

TEST(TermWidth, OtherColumnsValuesFallThroughToOneDetection) {
  int detections = 0;
  termWidthSource source([&] { return ++detections, 132; });
  // 39 and 401 sit just outside the accepted 40 to 400; surrounding blanks, trailing letters and a
  // doubled sign also reject the text.
  for (const char* given : {"401", "39", "abc", "", "12x", "-50", "+39", "+-120", " 120", "120 "})
    EXPECT_EQ(source.width(given), 132) << given;
  EXPECT_EQ(detections, 1) << "detected once per process";
  EXPECT_EQ(source.width("90"), 90) << "COLUMNS is read on every call";
}

TEST(TermWidth, DetectedWidthOutOfRangeGives100) {
  for (int detected : {0, 30, 39, 401, 5000}) {
    // Each value needs a fresh source, since a source keeps its first detection.
    termWidthSource source([=] { return detected; });
    EXPECT_EQ(source.width(""), 100) << detected;
  }
}

TEST(ModeReport, ReadsTheColumnsLine) {
  const std::string report =
      "\r\nStatus for device CON:\r\n----------------------\r\n    Lines:          9001\r\n"
      "    Columns:        132\r\n    Keyboard rate:  31\r\n";
  EXPECT_EQ(platform::columnsFromModeReport(report), 132);
  // The parser applies no range: 30 comes back as it is, though a width source would turn it into
  // 100.
  EXPECT_EQ(platform::columnsFromModeReport("    Columns:        30\r\n"), 30);
  EXPECT_EQ(platform::columnsFromModeReport("Lines: 20\r\nSpalten: 80\r\n"), 0);
  // An unreadable value does not end the search; the next Columns line still counts.
  EXPECT_EQ(platform::columnsFromModeReport("Columns: wide\nColumns: 90\n"), 90);
  EXPECT_EQ(platform::columnsFromModeReport(""), 0);
  EXPECT_EQ(platform::columnsFromModeReport("    Columns:\u00a0+132\u3000\r\n"), 132);
}

}  // namespace
}  // namespace tolvo
