// What a user sees when choosing and taking up a kept session.
#include "session/resume_view.h"

#include <gtest/gtest.h>

#include "terminal/palette.h"
#include "terminal/printer.h"

namespace tolvo {
namespace {

class ResumeView : public ::testing::Test {
 protected:
  // Member initializers run before the constructor body, so this records the setting before colour
  // is turned off. The destructor puts it back for the tests that follow.
  bool saved = colourEnabled();
  ResumeView() { setColourEnabled(false); }
  ~ResumeView() override { setColourEnabled(saved); }
};

// The list has three sessions and the result is a zero-based index, so "1" gives 0 and " 3 " gives
// 2. Spaces around the number are accepted; a sign, trailing letters or a number too large for 64
// bits choose nothing.
TEST_F(ResumeView, AnAnswerChoosesOnlyANumberOnTheList) {
  const struct {
    const char* answer;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"1", 0},           {" 3 ", 2},           {"0", std::nullopt},  {"4", std::nullopt},
      {"", std::nullopt}, {"1x", std::nullopt}, {"-1", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(chosenSession(c.answer, 3), c.chosen) << c.answer;
  // With a single session the range shrinks to "1" instead of "1-1".
  EXPECT_EQ(sessionQuestion(1), "Resume which session? (1, Enter for a new one) ");
  EXPECT_EQ(sessionQuestion(12), "Resume which session? (1-12, Enter for a new one) ");
}

TEST_F(ResumeView, TheListShowsCountsAndTheFirstLineShownSafelyAndCut) {
  const std::string longLine(70, 'w');
  const std::vector<sessionSummary> sessions = {
      {"a", "a.jsonl", {}, "fix \x1b[2Jthe parser", 12},
      {"b", "b.jsonl", {}, longLine, 1},
  };
  const std::string text = sessionListText(sessions);
  // The escape character is replaced by a visible symbol, so a stored line cannot clear the screen
  // when it is listed.
  EXPECT_NE(text.find("    12 messages  fix ␛[2Jthe parser\n"), std::string::npos) << text;
  // The 70 characters are cut to 59 plus the ellipsis, 60 in all. The extra space after "message"
  // keeps the text in the same column as after "messages".
  EXPECT_NE(text.find("     1 message   " + std::string(59, 'w') + "…\n"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("   1  ")) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(ResumeView, AResumedSessionShowsWhichItIsAndItsLastExchange) {
  // This assistant message has a tool call but no text, so it must not be taken for the reply.
  Message call = makeMessage("assistant", "");
  call.ToolCalls = {{"c1", "function", {"computer_screenshot", "{}"}}};
  const std::vector<Message> conversation = {
      makeMessage("system", "prompt"),
      makeMessage("user", "first question"),
      makeMessage("assistant", "first answer"),
      makeMessage("user", "look at the screen"),
      call,
      makeMessage("tool", "screenshot taken"),
      makeMessage("user", "Screenshot after computer_screenshot.", {"data:image/jpeg;base64,x"}),
      makeMessage("assistant", "The **editor** is open."),
  };
  stringSink out;
  printer reply(out, 80);
  // Eight messages go in and seven are counted, as the system prompt is left out. The question
  // shown is the last one typed: the later user message only carries the screenshot. The stars
  // around "editor" are gone because the reply goes through the printer.
  printResumed("20261217-015000-3fa9", conversation, {"line 4 of the transcript could not be read"}, out, reply);
  EXPECT_EQ(out.text(),
            "  resumed session 20261217-015000-3fa9 · 7 messages\n"
            "  line 4 of the transcript could not be read\n"
            "\n"
            "> look at the screen\n"
            "⏺ The editor is open.\n");
}

TEST_F(ResumeView, ASessionWithoutAReplyShowsTheLineAlone) {
  stringSink out;
  printer reply(out, 80);
  // The system message is not counted here either, which leaves one and the singular word.
  printResumed("x", {makeMessage("system", "p"), makeMessage("user", "only a question")}, {}, out, reply);
  EXPECT_EQ(out.text(), "  resumed session x · 1 message\n\n> only a question\n");
}

}  // namespace
}  // namespace tolvo
