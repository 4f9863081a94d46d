// What `tolvo exec` says on standard error while it works: a failed tool's
// first line within its bound, and how the run ended.
#include "entry/exec_progress.h"

#include <gtest/gtest.h>

#include "support/styled_text.h"

namespace tolvo {
namespace {

std::string failureShown(const std::string& text) {
  // Without colour the expected strings need no style codes, so an escape character in the output
  // could only have come from the tool's text.
  test::ColourScope colour(false);
  stringSink out;
  execProgress progress(out);
  progress.toolAnswered(ToolCall{}, toolFailure(text));
  return out.text();
}

TEST(ExecProgress, AFailedToolShowsItsFirstLineWithinItsBound) {
  // The bound is 160 bytes, not characters. In the last row 159 letters and a two-byte é make 161
  // bytes; a cut at 160 would split the é, so all of it goes and the mark follows the 159 letters.
  // Blank lines around the text are trimmed first, which is why "padded" gets no mark for a cut.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {std::string(160, 'f'), std::string(160, 'f')},
      {std::string(161, 'f'), std::string(160, 'f') + "…"},
      {"first line\nsecond line", "first line…"},
      {"first line\r\nsecond line", "first line…"},
      {"  \n padded \n ", "padded"},
      {"red \x1b[31mtext", "red ␛[31mtext"},
      {std::string(159, 'a') + "\xC3\xA9", std::string(159, 'a') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failureShown(c.text), "    ✗ " + c.shown + "\n");
  }
  // The scope inside failureShown ended when that function returned, so this direct use needs its
  // own.
  test::ColourScope colour(false);
  stringSink out;
  execProgress progress(out);
  progress.toolAnswered(ToolCall{}, toolSuccess("fine"));
  EXPECT_EQ(out.text(), "") << "a tool that did its job says nothing";
}

TEST(ExecProgress, TheEndSaysHowTheRunStopped) {
  const struct {
    execStatus status;
    std::string line;  // before the usage line; empty for none
  } cases[] = {
      {execStatus::done, ""},
      {execStatus::failed, ""},
      {execStatus::stopped, "  stopped.\n"},
      {execStatus::turnLimit, "  stopped at the turn limit, after 8 requests\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(execStatusName(c.status)));
    test::ColourScope colour(false);
    stringSink out;
    execProgress progress(out);
    execEnd end;
    end.status = c.status;
    // Set for every ending, though only the turn limit line mentions it.
    end.requests = 8;
    progress.finished(end);
    EXPECT_TRUE(out.text().starts_with(c.line)) << out.text();
    // Every text starts with an empty string, so for done and failed this search is the real
    // check. In the other two rows the word must stand at index 2, right after the indent.
    EXPECT_EQ(out.text().find("stopped"), c.line.empty() ? std::string::npos : 2u) << out.text();
  }
}

}  // namespace
}  // namespace tolvo
