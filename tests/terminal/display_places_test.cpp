// Every place of the terminal presentation that prints text from outside,
// over every hostile text: nothing of the text's own drives the terminal,
// and the text is still shown, by the line or the block rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/hostile_text.h"
#include "support/styled_text.h"
#include "support/terminal_screen.h"
#include "terminal/approval_text.h"
#include "terminal/markdown_renderer.h"
#include "terminal/marked_text.h"
#include "terminal/output_sink.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"

namespace tolvo {
namespace {

std::vector<std::string> splitAtLineFeeds(std::string_view text) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string rendered(std::string_view text) {
  stringSink sink;
  mdRenderer renderer(sink, 60);
  renderer.write(text);
  renderer.flush();
  return sink.text();
}

template <class Print>
std::string captured(Print&& print) {
  stringSink sink;
  print(sink);
  return sink.text();
}

struct printingPlace {
  const char* name;
  std::function<std::string(const std::string& text)> print;
  // What the output must show of the hostile text.
  std::function<std::vector<std::string>(const test::hostileText&)> shown;
};

std::vector<std::string> asOneLine(const test::hostileText& h) { return {h.line}; }

std::vector<std::string> asLines(const test::hostileText& h) { return splitAtLineFeeds(h.block); }

const std::vector<printingPlace>& places() {
  static const std::vector<printingPlace> table{
      // The reply: exactly what the same text already made visible gives,
      // Markdown and wrapping included.
      {"ReplyRenderer", rendered, [](const test::hostileText& h) { return std::vector{rendered(h.block)}; }},
      {"ToolCallName",
       [](const std::string& text) {
         ToolCall call;
         call.Function.Name = text;
         return captured([&](outputSink& out) { printToolCall(call, out); });
       },
       asOneLine},
      {"ToolCallArguments",
       [](const std::string& text) {
         ToolCall call;
         call.Function.Name = "run_command";
         call.Function.Arguments = "x" + text + "x";  // the line trims its arguments
         return captured([&](outputSink& out) { printToolCall(call, out); });
       },
       asOneLine},
      {"ToolResult",
       [](const std::string& text) { return captured([&](outputSink& out) { printToolResult(true, text, out); }); },
       asLines},
      {"ErrorLine",
       [](const std::string& text) { return captured([&](outputSink& out) { printError(Error{text}, out); }); },
       asOneLine},
      {"HeaderModel",
       [](const std::string& text) {
         Config config;
         config.Model = text;
         return captured([&](outputSink& out) { printHeader(config, true, true, out); });
       },
       asOneLine},
      {"HeaderUnrecognisedModel",
       [](const std::string& text) {
         Config config;
         config.Model = text;
         return captured([&](outputSink& out) { printHeader(config, false, true, out); });
       },
       asOneLine},
      // The question shows its subject whole, each of its lines visible.
      {"ApprovalQuestion",
       [](const std::string& text) {
         return approvalText({.lead = "Run ",
                              .subject = text,
                              .tail = "?",
                              .reference = "the command above",
                              .preview = {},
                              .declines = "command"},
                             100);
       },
       // Every piece of every line, as the markers show it (a run of blank
       // lines is counted instead).
       [](const test::hostileText& h) {
         std::vector<std::string> pieces;
         for (const std::string& line : splitAtLineFeeds(h.text)) {
           if (isBlankLine(line)) continue;
           for (const markedLine& row : wrapLine(markLine(line, blankRule::strict), 95))
             for (const markedPiece& piece : row) pieces.push_back(piece.text);
         }
         return pieces;
       }},
  };
  return table;
}

TEST(DisplayPlaces, NoTextDrivesTheTerminalAndEveryTextIsShown) {
  for (bool colour : {false, true}) {
    test::ColourScope scope(colour);
    for (const printingPlace& place : places()) {
      for (const test::hostileText& h : test::hostileTexts()) {
        const std::string output = place.print(h.text);
        EXPECT_EQ(test::foreignControl(output), "") << place.name << " / " << h.name << " colour " << colour;
        for (const std::string& piece : place.shown(h)) {
          EXPECT_NE(output.find(piece), std::string::npos)
              << place.name << " / " << h.name << " colour " << colour << ": " << piece << " not in " << output;
        }
      }
    }
  }
}

// The unrecognised model is named in its %q form, which escapes what it
// cannot show; the rule passes that form through unchanged.
TEST(DisplayPlaces, TheHeaderWarningQuotesTheModel) {
  test::ColourScope scope(false);
  Config config;
  config.Model = "m\x1b]0;x\x07";
  const std::string output = captured([&](outputSink& out) { printHeader(config, false, true, out); });
  EXPECT_NE(output.find("!! Model \"m\\x1b]0;x\\a\" isn't recognized"), std::string::npos) << output;
}

}  // namespace
}  // namespace tolvo
