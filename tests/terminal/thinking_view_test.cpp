// A thinking model's thoughts on screen: streamed dim beneath a marker,
// wrapped, the latest lines kept, then folded to the one line that sums them
// up; or that line alone; or nothing.
#include "terminal/thinking_view.h"

#include <gtest/gtest.h>

#include "support/styled_text.h"
#include "support/terminal_screen.h"
#include "terminal/printer.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;
using test::ColourScope;
using lines = std::vector<std::string>;

// Two columns of indent leave 18 for text, the number the expected line breaks below follow from.
constexpr int viewWidth = 20;  // the indent included

// A line feed as a terminal's output processing passes it on.
std::string asTerminalGetsIt(std::string_view output) {
  std::string out;
  for (const char c : output) {
    // A bare line feed moves a terminal's cursor down but not back to the first column, so the
    // return is added.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The lines a terminal `columns` wide shows after `output`, less the blank
// rows an erase left at the bottom.
lines screenLines(const std::string& output, int columns) {
  test::terminalScreen screen(columns, 30);
  screen.feed(asTerminalGetsIt(output));
  // Blank rows go from the bottom only; one between paragraphs stays, as
  // OneBlankLineAtMostBetweenParagraphs needs.
  lines shownLines = screen.lines();
  while (!shownLines.empty() && shownLines.back().empty()) shownLines.pop_back();
  return shownLines;
}

// The screen is ten columns wider than the view, so a line the view let grow too long shows up as
// such instead of being wrapped by the screen.
lines screenOf(const std::string& output) { return screenLines(output, viewWidth + 10); }

// One flag sets both colour and erasing. Each fragment is its own write, so words can arrive
// split; with close false the result is the output as it stands mid-thinking.
std::string shown(const std::vector<std::string>& fragments, bool erasable, int window, bool close) {
  ColourScope colour(erasable);
  stringSink out;
  thinkingView view(out, viewWidth, window, erasable);
  for (const std::string& fragment : fragments) view.write(fragment);
  if (close) view.close();
  return out.text();
}

// The second line shows the rule: "file, then I " takes 13 columns and "write" would just fill the
// 18, but its trailing space makes 19, so it moves down.
TEST(ThinkingView, WrapsWordsBeneathTheMarker) {
  // A word's trailing space counts, as in the reply.
  const lines expected{"✻ thinking", "  First I read the", "  file, then I", "  write the fix."};
  for (const bool erasable : {true, false}) {
    SCOPED_TRACE(erasable ? "erasable" : "not erasable");
    const std::string output =
        shown({"\n\nFirst I read", " the file, then", " I write the fix.", " "}, erasable, 10, false);
    EXPECT_EQ(screenOf(output), expected);
    EXPECT_EQ(output.find('\033') != std::string::npos, erasable) << "styled only with colour";
  }
}

TEST(ThinkingView, AWordLongerThanALineIsCutIntoWholeLines) {
  const std::string output = shown({std::string(40, 'x') + " y "}, false, 10, false);
  EXPECT_EQ(screenOf(output),
            (lines{"✻ thinking", "  " + std::string(18, 'x'), "  " + std::string(18, 'x'), "  xxxx y"}));
}

// Nine characters of two columns fill the 18. The second part closes the view: rows counted by
// characters instead of columns would leave thinking behind or erase too little.
TEST(ThinkingView, WideCharactersTakeTwoColumnsSoNoLineWrapsUnseen) {
  const std::string output = shown({"我想先读一下这个文件然后再写修复 "}, true, 10, false);  // 16 characters
  EXPECT_EQ(screenOf(output), (lines{"✻ thinking", "  我想先读一下这个文", "  件然后再写修复"}));
  const std::string erased =
      "before\n" + shown({"我想先读一下这个文件然后再写修复。好的，开始吧 "}, true, 1, true) + "after\n";
  EXPECT_EQ(screenOf(erased), (lines{"before", "after"}));
}

TEST(ThinkingView, OneBlankLineAtMostBetweenParagraphs) {
  const std::string output = shown({"one\n\n\n\ntwo\n"}, false, 10, false);
  EXPECT_EQ(screenOf(output), (lines{"✻ thinking", "  one", "", "  two"}));
}

// A word and its space take three columns, so six fill a line. The 21 words make four lines, of
// which a window of 2 keeps the last two beneath the marker.
TEST(ThinkingView, TheLatestLinesStayWhereLinesCanBeErased) {
  const std::string output = shown({"a1 a2 a3 a4 a5 a6 a7 a8 a9 b1 b2 b3 b4 b5 b6 b7 b8 b9 c1 c2 c3 "}, true, 2, false);
  EXPECT_EQ(screenOf(output), (lines{"✻ thinking", "  b4 b5 b6 b7 b8 b9", "  c1 c2 c3"}));
}

TEST(ThinkingView, EveryLineStaysWhereNoneCanBeErased) {
  const std::string output = shown({"a1 a2 a3 a4 a5 a6 b1 b2 b3 b4 b5 b6 c1 c2 c3 "}, false, 2, true);
  EXPECT_EQ(screenOf(output + "next\n"),
            (lines{"✻ thinking", "  a1 a2 a3 a4 a5 a6", "  b1 b2 b3 b4 b5 b6", "  c1 c2 c3", "next"}));
}

// Six words fill a line, so the counts cover a part line, a full one, one word over, and ten lines
// against a window of 3. "before" shows that the erase does not reach too far up.
TEST(ThinkingView, ClosingErasesEverythingItShowedWhatEverItsSize) {
  for (const std::size_t words : {std::size_t{1}, std::size_t{5}, std::size_t{6}, std::size_t{7}, std::size_t{60}}) {
    std::string text;
    for (std::size_t i = 0; i < words; ++i) text += "w" + std::to_string(i % 10) + " ";
    const std::string output = "before\n" + shown({text}, true, 3, true) + "after\n";
    EXPECT_EQ(screenOf(output), (lines{"before", "after"})) << words << " words";
  }
}

TEST(ThinkingView, NothingIsShownForBlanksAlone) {
  EXPECT_EQ(shown({"\n \n\t"}, true, 3, true), "");
  EXPECT_EQ(shown({"\n \n\t"}, false, 3, true), "");
}

// The pictures count as columns: the first line holds 16 characters, so "done" no longer fits and
// wraps.
TEST(ThinkingView, ControlsOfTheThinkingOwnAreShownNotObeyed) {
  const std::string output = shown({"clear \033[2J\033]0;t\007 done\r\n"}, true, 5, false);
  EXPECT_EQ(test::foreignControl(output), "") << output;
  EXPECT_EQ(screenOf(output), (lines{"✻ thinking", "  clear ␛[2J␛]0;t␇", "  done"}));
}

// Seconds are rounded to the nearest, with 1 as the least: 14.4 s gives 14, 14.6 s gives 15, and
// 0.2 s gives 1. Long times stay in seconds.
TEST(ThinkingSummary, SaysHowLongAndHowMuch) {
  EXPECT_EQ(thinkingSummary(200ms, 1), "thought for 1 s · 1 character");
  EXPECT_EQ(thinkingSummary(1499ms, 0), "thought for 1 s · 0 characters");
  EXPECT_EQ(thinkingSummary(14400ms, 2310), "thought for 14 s · 2,310 characters");
  EXPECT_EQ(thinkingSummary(14600ms, 2), "thought for 15 s · 2 characters");
  EXPECT_EQ(thinkingSummary(4000s, 1'234'567), "thought for 4,000 s · 1,234,567 characters");
}

// A printer whose clock moves only when told.
class PrintedThinking : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point clock{};
  stringSink out;
  // The clock is read through this, so a test that moves it between calls changes the time the
  // printer sees. The 24-hour interval keeps spinner frames out of the compared text.
  std::unique_ptr<printer> make(thinkingShown shown) {
    return std::make_unique<printer>(out, 40, std::chrono::hours(24),
                                     thinkingOptions{shown, 30, [this] { return clock; }});
  }
  lines screen() const { return screenLines(out.text(), 40); }
};

// Time runs from beginReply to the last thought: 2 s and 12 s make the 14, while the 5 s before
// the answer do not count. The fragments have 8, 10 and 6 characters, together 24.
TEST_F(PrintedThinking, StreamedThenFoldedWhenTheAnswerBegins) {
  ColourScope colour(true);
  const auto reply = make(thinkingShown::streamed);
  reply->beginReply();
  clock += 2s;
  reply->thinking("Look at ");
  reply->thinking("the tests ");
  EXPECT_EQ(screen(), (lines{"✻ thinking", "  Look at the tests"})) << "shown while it streams";
  clock += 12s;
  reply->thinking("first.");
  clock += 5s;
  reply->token("Done.");
  reply->endReply();
  EXPECT_EQ(screen(), (lines{"✻ thought for 14 s · 24 characters", "⏺ Done."}));
  EXPECT_NE(out.text().find(test::styled("{dim}✻ thought for 14 s · 24 characters{/}\n{lime}⏺{/} ")),
            std::string::npos)
      << "the marker stays as it was";
}

// The clock stands still here, so the 1 s is the summary's least value. Of the two final line
// feeds one ends the summary, the other the empty reply.
TEST_F(PrintedThinking, ThinkingWithoutAnyTextFoldsAtTheEnd) {
  ColourScope colour(true);
  const auto reply = make(thinkingShown::streamed);
  reply->beginReply();
  reply->thinking("Only thoughts, no words.");
  reply->endReply();
  EXPECT_EQ(screen(), (lines{"✻ thought for 1 s · 24 characters"}));
  EXPECT_TRUE(out.text().ends_with("\n\n")) << "the reply without text still ends with its line break";
}

TEST_F(PrintedThinking, OneLineOnly) {
  for (const bool colour : {true, false}) {
    ColourScope scope(colour);
    // Starts the second pass with an empty sink; the first pass's text would otherwise still be on
    // the screen.
    out = stringSink();
    const auto reply = make(thinkingShown::oneLine);
    reply->beginReply();
    reply->thinking("secret plans");
    reply->token("Hi.");
    reply->endReply();
    EXPECT_EQ(out.text().find("secret"), std::string::npos);
    EXPECT_EQ(screen(), (lines{"✻ thought for 1 s · 12 characters", "⏺ Hi."}));
  }
}

TEST_F(PrintedThinking, NoneAtAll) {
  ColourScope colour(false);
  const auto reply = make(thinkingShown::none);
  reply->beginReply();
  reply->thinking("secret plans");
  reply->token("Hi.");
  reply->endReply();
  EXPECT_EQ(out.text(), "⏺ Hi.\n");
}

// Nothing can be erased without colour, so the summary is added below the thoughts instead of
// replacing them. The 9 characters include the trailing space.
TEST_F(PrintedThinking, WithoutColourTheThinkingStaysAboveItsLine) {
  ColourScope colour(false);
  const auto reply = make(thinkingShown::streamed);
  reply->beginReply();
  reply->thinking("step one ");
  reply->token("Hi.");
  reply->endReply();
  EXPECT_EQ(out.text(), "✻ thinking\n  step one \n✻ thought for 1 s · 9 characters\n⏺ Hi.\n");
}

// A thought after the first text leaves no trace, not even a summary. The second reply counts its
// own 4 characters, so the dropped thought does not carry over.
TEST_F(PrintedThinking, ThinkingAfterTheTextBeganIsNotShownAndEachReplyHasItsOwn) {
  ColourScope colour(false);
  const auto reply = make(thinkingShown::streamed);
  reply->beginReply();
  reply->token("Hi.");
  reply->thinking("late thought");
  reply->endReply();
  EXPECT_EQ(out.text(), "⏺ Hi.\n");
  reply->beginReply();
  reply->thinking("next");
  reply->endReply();
  EXPECT_EQ(out.text(), "⏺ Hi.\n✻ thinking\n  next\n✻ thought for 1 s · 4 characters\n\n");
}

}  // namespace
}  // namespace tolvo
