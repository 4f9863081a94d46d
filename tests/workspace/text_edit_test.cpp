/*
 * Feeds editText small contents and edits and compares what comes back whole, either the new text
 * or the failure's message. Each request is built in braces, in the order old text, new text,
 * replace-all flag, the name that messages show, and in the last test a byte limit. Further tests
 * check the line ranges reported for each replacement and that failure messages stay short on huge
 * input. numberedPassage is also called directly, for the form of the passage that a failed match
 * quotes.
 */
#include "workspace/text_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvo {
namespace {

// One row of the table below. Rows are filled by position, so a new or moved field means changing
// each row. ok decides how expected is read.
struct editCase {
  std::string name;
  std::string content;
  std::string oldText;
  std::string newText;
  bool all;
  std::string expected;  // the new text, or the failure's message
  bool ok;
};

TEST(TextEdit, ReplacesExactlyWhatItIsToldOrSaysWhyNot) {
  const std::string threeLines = "int a = 1;\nint b = 2;\nint c = 3;\n";
  // In the CR LF rows, an old text that matches only after its line feeds become CR LF has its new
  // text converted too. One that matches as given leaves the new text alone, so "1\n" stays a bare
  // line feed in a CR LF file. In "aaaa" the search for "aa" goes on after each match, giving two
  // replacements at offsets 0 and 2, not three.
  const std::vector<editCase> cases = {
      {"unique", threeLines, "int b = 2;", "int b = 20;", false, "int a = 1;\nint b = 20;\nint c = 3;\n", true},
      {"across lines", threeLines, "1;\nint b", "1;\n\nint bb", false, "int a = 1;\n\nint bb = 2;\nint c = 3;\n", true},
      {"deletion by empty new text", threeLines, "int b = 2;\n", "", false, "int a = 1;\nint c = 3;\n", true},
      {"several refused", "x\ny\nx\nz\nx", "x", "w", false,
       "f.txt: old_text occurs 3 times, beginning at lines 1, 3, 5. Give more of the surrounding text so that it "
       "occurs once, or set replace_all to replace every occurrence.",
       false},
      {"replace all", "x\ny\nx\nz\nx", "x", "w", true, "w\ny\nw\nz\nw", true},
      {"replace all, non-overlapping", "aaaa", "aa", "b", true, "bb", true},
      {"empty old text", threeLines, "", "x", false,
       "old_text is empty: give the exact text to replace. To create a file or replace it whole, use write_file.",
       false},
      {"CR LF file, old text with line feeds", "one\r\ntwo\r\nthree\r\n", "one\ntwo\n", "1\n2\n", false,
       "1\r\n2\r\nthree\r\n", true},
      {"CR LF file, old text as given", "one\r\ntwo\r\n", "one\r\n", "1\n", false, "1\ntwo\r\n", true},
      {"CR LF file, single line needs no conversion", "one\r\ntwo\r\n", "two", "2", false, "one\r\n2\r\n", true},
      {"line feed file keeps its line feeds", "one\ntwo\n", "one\ntwo", "1\n2", false, "1\n2\n", true},
      {"not found, nothing alike", "alpha\nbeta\n", "zzz", "y", false,
       "f.txt: old_text was not found in the file, and none of its lines resembles a line of the file. Read the "
       "file to see its text.",
       false},
      {"not found, with the most similar passage", threeLines + "int d = 4;\n", "int b = 2 ;\nint c = 3;", "x", false,
       "f.txt: old_text was not found in the file. The most similar passage is at lines 2-3:\n"
       "    2  int b = 2;\n    3  int c = 3;\n"
       "Give old_text exactly as the file has it, white space included.",
       false},
      {"not found, indentation differs", "void f() {\n    return;\n}\n", "\treturn;", "", false,
       "f.txt: old_text was not found in the file. The most similar passage is at line 2:\n"
       "    2      return;\n"
       "Give old_text exactly as the file has it, white space included.",
       false},
  };
  for (const editCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto edit = editText(c.content, {c.oldText, c.newText, c.all, "f.txt"});
    // A wrong outcome ends the whole test here, and the text or message received is printed to
    // show what happened instead.
    ASSERT_EQ(edit.ok(), c.ok) << (edit.ok() ? edit->text : edit.error().message);
    EXPECT_EQ(edit.ok() ? edit->text : edit.error().message, c.expected);
  }
}

TEST(TextEdit, NamesTheLinesEachReplacementProduced) {
  const auto edit = editText("a\nb\nc\nb\n", {"b\n", "B1\nB2\n", true, "f"});
  ASSERT_TRUE(edit.ok());
  // The indexing below needs both entries, so a wrong count has to stop the test.
  ASSERT_EQ(edit->changes.size(), 2u);
  EXPECT_EQ(edit->changes[0].first, 2u);
  EXPECT_EQ(edit->changes[0].last, 3u);
  EXPECT_EQ(edit->changes[1].first, 5u);
  EXPECT_EQ(edit->changes[1].last, 6u);
}

TEST(TextEdit, FailuresStayBoundedWhateverTheFile) {
  std::string many;
  // All 5000 occurrences are counted, yet the message must not grow with them.
  for (int i = 0; i < 5000; ++i) many += "same\n";
  const auto several = editText(many, {"same", "x", false, "f"});
  ASSERT_FALSE(several.ok());
  EXPECT_NE(several.error().message.find("occurs 5000 times"), std::string::npos);
  EXPECT_LT(several.error().message.size(), 400u);

  std::string longLines;
  for (int i = 0; i < 100; ++i) longLines += "x" + std::string(10000, 'y') + "\n";
  std::string wanted;
  // Each wanted line is as long as a file line, 10,001 bytes, and differs only in its last byte.
  // The old text is therefore not found, but the lines are alike enough for a passage to be
  // quoted.
  for (int i = 0; i < 100; ++i) wanted += "x" + std::string(9999, 'y') + "z\n";
  const auto missing = editText(longLines, {wanted, "", false, "f"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("lines 1-40"), std::string::npos);
  // The 16 bytes a line leave room for what surrounds its text: number and spaces take 7 bytes,
  // the cut mark with its space 4 and the line feed 1. The 300 cover the sentences around the
  // passage.
  EXPECT_LT(missing.error().message.size(), maxPassageLines * (maxPassageLineBytes + 16) + 300);
}

// The lines of up to 20 occurrences are named, and a mark says there are
// more; a passage line of up to 240 bytes is shown whole.
TEST(TextEdit, FailuresListAndCutAtExactlyTheirLimits) {
  // One occurrence a line, so occurrence n stands on line n and linesUpTo can spell out the
  // expected list.
  const auto occurring = [](std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += "same\n";
    return text;
  };
  const auto linesUpTo = [](std::size_t last) {
    std::string list;
    for (std::size_t line = 1; line <= last; ++line) list += (line > 1 ? ", " : "") + std::to_string(line);
    return list;
  };
  for (const std::size_t times : {maxListedOccurrences, maxListedOccurrences + 1}) {
    SCOPED_TRACE(times);
    const auto several = editText(occurring(times), {"same", "x", false, "f"});
    ASSERT_FALSE(several.ok());
    // The closing ". " makes the search strict at both counts: a number too many, or a mark where
    // none belongs, would stand before it and the text would not be found.
    const std::string listed =
        "beginning at lines " + linesUpTo(maxListedOccurrences) + (times > maxListedOccurrences ? ", …" : "") + ". ";
    EXPECT_NE(several.error().message.find(listed), std::string::npos) << several.error().message;
  }
  const std::string bound(maxPassageLineBytes, 'b');
  // The second line is one byte over the bound, so it loses its "c" and gains the mark, while the
  // first stays whole.
  EXPECT_EQ(numberedPassage(bound + "\n" + bound + "c\n", 1, 2), "    1  " + bound + "\n    2  " + bound + " …\n");
  EXPECT_EQ(numberedPassage("a\r\nb\n", 0, 9), "    1  a\n    2  b\n    3  \n");
}

}  // namespace
}  // namespace tolvo

namespace tolvo {
namespace {

// A replacement repeated thousands of times built gigabytes before the
// question, and a file far past the limit: the size is counted first.
TEST(TextEdit, ANewTextPastItsLimitIsRefusedBeforeItIsMade) {
  const std::string content(3000, 'x');  // 3,000 occurrences
  const std::string shown = "many.txt";
  const struct {
    std::size_t newBytes;
    // The largest size still allowed. Zero is a real limit, not a sign for none: the last row
    // passes only because its result is empty.
    std::size_t limit;
    bool made;
  } cases[] = {
      {10, 30000, true},                              // exactly the limit
      {10, 29999, false},                             // one byte over
      {10, 30001, true},  {1 << 20, 1 << 20, false},  // 3,000 × 1 MB
      {0, 0, true},                                   // everything removed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.newBytes) + " within " + std::to_string(c.limit));
    const std::string newText(c.newBytes, 'y');
    const auto edit = editText(content, {"x", newText, true, shown, c.limit});
    ASSERT_EQ(edit.ok(), c.made);
    if (c.made) {
      // The content is nothing but matches, so the new size is the count times the new text's
      // length, 3000 × 10 = 30,000 in the first row.
      EXPECT_EQ(edit->text.size(), 3000 * c.newBytes);
      continue;
    }
    EXPECT_EQ(edit.error().message, "many.txt: the edit would make the file " + std::to_string(3000 * c.newBytes) +
                                        " bytes, more than the " + std::to_string(c.limit) +
                                        " edit_file writes; make fewer or smaller replacements, or use write_file");
  }
}

}  // namespace
}  // namespace tolvo
