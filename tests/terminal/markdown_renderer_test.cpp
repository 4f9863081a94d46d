/*
 * Feeds Markdown to the renderer and compares what reaches the sink. A table of inputs, widths and
 * expected outputs runs with colour off and on, which pins both layout and painting. Further tests
 * keep one renderer across several writes and flushes, to see when output appears and what a new
 * reply forgets. The splitting tests need no expected text: the render of a whole document is the
 * reference for the same document in fragments. Random documents are also checked for control
 * sequences of their own and, in the last test, for line width.
 */
#include "terminal/markdown_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/styled_text.h"
#include "support/terminal_screen.h"
#include "terminal/output_sink.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

using test::ColourScope;
using test::styled;
using test::withoutEscapes;

// One reply rendered from the given fragments, ended with flush().
std::string render(const std::vector<std::string>& fragments, int width) {
  // Sink and renderer are new on each call, so nothing carries over from one render to the next.
  // Without the flush() a held-back last word and the end of an open code block would be absent
  // from the result.
  stringSink sink;
  mdRenderer renderer(sink, width);
  for (const auto& fragment : fragments) renderer.write(fragment);
  renderer.flush();
  return sink.text();
}

// The vector is named in full to pick the overload above; a bare braced string could also be read
// as a std::string, which is this overload.
std::string render(const std::string& text, int width) { return render(std::vector<std::string>{text}, width); }

struct RenderCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  std::string input;
  // Counted in code points, not bytes: at 10, five "é" and a space fill six columns, so a second
  // group of five moves to the next line.
  int width;
  std::string plain;   // colour off
  std::string golden;  // colour on, in the markup of styled(); empty: only the text is checked
};

// A token keeps its trailing space, and the space stays on the line it ends. At width 10, "one two
// " takes 8 columns and "three" would reach 13, so it wraps; "three four" is exactly 10 and stays
// whole. A word wider than the line starts on a fresh one and is cut there: 25 letters give pieces
// of 10, 10 and 5. In the golden column every token is painted by itself, which is why "**two
// words**" has two bold runs.
const std::vector<RenderCase> renderCases = {
    {"LeadingNewlinesDropped", "\n\nHello", 40, "Hello\n", ""},
    {"LaterBlankLinesKept", "Hello\n\n\nWorld\n", 40, "Hello\n\n\nWorld\n", ""},
    {"WordsWrapAtWidth", "one two three four\n", 10, "one two \nthree four\n", ""},
    {"TokenFillingTheLineStays", "abcd efghi\n", 10, "abcd efghi\n", ""},
    {"SpacesAreTokensOfTheirOwn", "ab  cd\n", 40, "ab  cd\n", ""},
    {"CodePointsCountAsColumns", "ééééé ééééé\n", 10, "ééééé \nééééé\n", ""},
    {"OverLongWordCutIntoPieces", "ab abcdefghijklmnopqrstuvwxy\n", 10, "ab \nabcdefghij\nklmnopqrst\nuvwxy\n", ""},
    {"OverLongWordAtLineStart", "abcdefghijkl\n", 5, "abcde\nfghij\nkl\n", ""},
    {"HeadingLevelTwo", "## Title\n", 40, "  Title\n", "{b}{ink} {/}{b}{ink} {/}{b}{ink}Title{/}\n"},
    {"HeadingLevelOne", "# Top\n", 40, "  Top\n", "{b}{ink} {/}{b}{ink} {/}{b}{ink}Top{/}\n"},
    {"HeadingLevelThreeDropsMarkers", "### **Deep** `x`\n", 40, "  Deep x\n",
     "{b}{sage} {/}{b}{sage} {/}{b}{sage}Deep {/}{b}{sage}x{/}\n"},
    {"HeadingLevelFour", "#### four\n", 40, "  four\n", "{b}{sage} {/}{b}{sage} {/}{b}{sage}four{/}\n"},
    {"HeadingLevelFiveIsText", "##### x\n", 40, "##### x\n", "##### x\n"},
    {"HashWithoutSpaceIsText", "#Title\n", 40, "#Title\n", ""},
    {"LoneHashIsText", "#\n", 40, "#\n", ""},
    {"EmptyHeadingIsABlankLine", "## \nx\n", 40, "\nx\n", ""},
    {"HeadingWithoutLineEnd", "# T", 40, "  T\n", ""},
    {"HeadingWrapsWithHangingIndent", "# aaaa bbbb cccc\n", 12, "  aaaa bbbb \n  cccc\n",
     "{b}{ink} {/}{b}{ink} {/}{b}{ink}aaaa {/}{b}{ink}bbbb {/}\n  {b}{ink}cccc{/}\n"},
    {"DashBullet", "- item\n", 40, "  • item\n", "  {lime}{u}• {/}item\n"},
    {"StarBullet", "* item\n", 40, "  • item\n", "  {lime}{u}• {/}item\n"},
    {"BulletWrapsFourColumnsIn", "- aaaa bbbb cccc dddd eeee\n", 20, "  • aaaa bbbb cccc \n    dddd eeee\n", ""},
    {"BulletWithInlineRuns", "- a **b**\n", 40, "  • a b\n", "  {lime}{u}• {/}a {b}b{/}\n"},
    {"Quote", "> quoted\n", 40, "  ▏ quoted\n", "{dim} {/}{dim} {/}{dim}▏ {/}quoted\n"},
    {"QuoteWrapsFourColumnsIn", "> aaaa bbbb cccc\n", 12, "  ▏ aaaa \n    bbbb \n    cccc\n", ""},
    {"NumberedListAsItStands", "1. first\n", 40, "1. first\n", "1. first\n"},
    {"RuleAsItStands", "---\n", 40, "---\n", ""},
    {"TableAsItStands", "| a | b |\n", 40, "| a | b |\n", ""},
    {"ThreeStarsAloneGiveAnEmptyLine", "***\n", 40, "\n", "\n"},
    {"Bold", "**two words**\n", 40, "two words\n", "{b}two {/}{b}words{/}\n"},
    {"BoldHoldingAStar", "**a*b**\n", 40, "a*b\n", "{b}a*b{/}\n"},
    {"UnclosedBoldPrintsPlain", "**bold\n", 40, "bold\n", "bold\n"},
    {"InlineCode", "`code` here\n", 40, "code here\n", "{pale}code{/} here\n"},
    {"UnclosedInlineCodePrintsPlain", "`code\n", 40, "code\n", "code\n"},
    {"TrailingLoneStarDropped", "*x*\n", 40, "*x\n", "*x\n"},
    {"StarInsideAWord", "a*b\n", 40, "a*b\n", ""},
    {"RunsEndAtTheLineEnd", "**a\nb**\n", 40, "a\nb\n", ""},
    {"LinkShowsItsTarget", "see [docs](https://x.io) now\n", 40, "see docs (https://x.io) now\n",
     "see {lime}{u}docs{/}{dim} {/}{dim}(https://x.io){/} now\n"},
    {"LinkTargetEqualToTextNotRepeated", "[https://x.io](https://x.io)\n", 40, "https://x.io\n",
     "{lime}{u}https://x.io{/}\n"},
    {"LinkWithEmptyTarget", "[a]()\n", 40, "a\n", ""},
    {"BracketWithoutTargetKeepsTheRest", "[1] see note\n", 40, "1 see note\n", ""},
    {"UnclosedLinkTextPrintsPlain", "[abc\n", 40, "abc\n", ""},
    {"FenceWithLabel", "```python\nx = 1\n```\n", 40, "  ╭─ py\n  │ x = 1\n  ╰─\n",
     "{dim}  ╭─ py{/}\n{dim}  │ {/}{pale}x = 1{/}\n{dim}  ╰─{/}\n"},
    {"FenceShortLabel", "```go\nfunc f()\n```\n", 40, "  ╭─ go\n  │ func f()\n  ╰─\n", ""},
    {"FenceWithoutLabel", "```\nx\n```\n", 40, "  ╭─ code\n  │ x\n  ╰─\n", ""},
    {"CodeLinesKeptAsWritten", "```\n\tif **a** {\n\n```\n", 10, "  ╭─ code\n  │ \tif **a** {\n  │ \n  ╰─\n",
     "{dim}  ╭─ code{/}\n{dim}  │ {/}{pale}\tif **a** {{/}\n{dim}  │ {/}{pale}{/}\n{dim}  ╰─{/}\n"},
    {"LongCodeLineNotWrapped", "```\nabcdefghijklmnop\n```\n", 8, "  ╭─ code\n  │ abcdefghijklmnop\n  ╰─\n", ""},
    {"UnclosedFenceClosedAtTheEnd", "```\nx = 1", 40, "  ╭─ code\n  │ x = 1\n  ╰─\n", ""},
    {"UnclosedFenceAfterALineEnd", "```js\nx\n", 40, "  ╭─ js\n  │ x\n  ╰─\n", ""},
    {"FenceLineOnlyAtTheEnd", "```python", 40, "  ╭─ py\n  ╰─\n", ""},
    {"ClosingFenceWithoutLineEnd", "```\nx\n```", 40, "  ╭─ code\n  │ x\n  ╰─\n", ""},
    {"IndentedFenceIsText", "  ```\nx\n", 40, "  \nx\n", ""},
    {"TextAfterACodeBlock", "```\nx\n```\nafter\n", 40, "  ╭─ code\n  │ x\n  ╰─\nafter\n", ""},
    {"ControlCharactersShownAsPictures",
     "a\x1b]0;title\x07"
     "b\n",
     40, "a␛]0;title␇b\n", ""},
    {"CarriageReturnsEndingLinesVanishOthersAreShown", "one\r\ntwo\rTWO\r", 40, "one\ntwo␍TWO\n", ""},
    {"CarriageReturnsInCodeLines", "```\nx\r\ny\rz\r\n```\r\n", 40, "  ╭─ code\n  │ x\n  │ y␍z\n  ╰─\n", ""},
    {"InvalidBytesShownAsReplacement", "a\xff\n", 40, "a\xEF\xBF\xBD\n", ""},
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter; without it a
// failing case would be shown as a dump of the struct's bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RendererCase : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RendererCase, RendersWithAndWithoutColour) {
  const RenderCase& c = GetParam();
  std::string plain;
  {
    // The braces end this scope before the coloured one starts, so the two settings never overlap.
    ColourScope colour(false);
    plain = render(c.input, c.width);
  }
  EXPECT_EQ(plain, c.plain);

  ColourScope colour(true);
  const std::string coloured = render(c.input, c.width);
  // An empty golden skips just the comparison of the painting; the case still has its coloured
  // text compared below.
  if (!c.golden.empty()) {
    EXPECT_EQ(coloured, styled(c.golden));
  }
  EXPECT_EQ(withoutEscapes(coloured), plain) << "colour must not change the text or the line breaks";
}

INSTANTIATE_TEST_SUITE_P(Markdown, RendererCase, ::testing::ValuesIn(renderCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A closing fence is recognised with any white space around it, the indent
// Markdown allows (up to three spaces) and a tab included, and with more
// backticks than three: the text after it is no longer code.
TEST(Renderer, EveryIndentedOrPaddedClosingFenceEndsTheBlock) {
  ColourScope colour(false);
  // Declared as std::string so that the literals can be joined with +. The three loops give 6 x 2
  // x 3 = 36 closing lines.
  for (const std::string indent : {"", " ", "  ", "   ", "\t", " \t"}) {
    for (const std::string fence : {"```", "````"}) {
      for (const std::string padding : {"", " ", "\t"}) {
        const std::string closing = indent + fence + padding;
        // "after" has no line end, so flush() supplies the last newline. Had the fence been
        // missed, "after" would carry the code border and the bottom border would follow it.
        EXPECT_EQ(render("```\ncode\n" + closing + "\nafter", 40), "  ╭─ code\n  │ code\n  ╰─\nafter\n")
            << '"' << closing << '"';
      }
    }
  }
}

TEST(Renderer, EachReplyStartsAfresh) {
  ColourScope colour(false);
  stringSink sink;
  mdRenderer renderer(sink, 40);
  // Leaves a bullet and a bold run open on purpose, so that flush() has state to clear.
  renderer.write("- first **open");
  renderer.flush();
  // This text is 37 columns long and fits the width of 40 only if the column count restarts at
  // zero; counted on from the 14 columns of the first reply, it would break.
  renderer.write("\n\nsecond reply runs long enough to wrap");
  renderer.flush();
  // Leading newlines are dropped again and the bullet's indent is not kept.
  EXPECT_EQ(sink.text(), "  • first open\nsecond reply runs long enough to wrap\n");
}

TEST(Renderer, FlushTellsWhetherTheReplyShowedText) {
  ColourScope colour(false);
  // Borders of an empty code block and the blank line of an empty heading are output but do not
  // count as shown text. A word that only flush() releases does count, so the answer must be
  // formed after the release.
  const struct {
    const char* reply;
    bool shown;
  } cases[] = {
      {"", false},     {"\n\n", false},       {"```\n```\n", false}, {"## \n", false},  {"word", true},
      {"word ", true}, {"**held back", true}, {"```\ncode", true},   {"# Title", true},
  };
  for (const auto& c : cases) {
    stringSink sink;
    mdRenderer renderer(sink, 40);
    renderer.write(c.reply);
    EXPECT_EQ(renderer.flush(), c.shown) << c.reply;
    // The first flush() has to reset its answer as well as the layout, or an empty reply would
    // inherit true from the one before.
    EXPECT_FALSE(renderer.flush()) << "a second flush ends an empty reply";
  }
}

TEST(Renderer, WordsReachTheSinkAtTheirSpace) {
  ColourScope colour(false);
  stringSink sink;
  mdRenderer renderer(sink, 40);
  renderer.write("Hello wor");
  // "wor" may still grow, and whether it fits the line is known only once it is complete, so it
  // waits for its space.
  EXPECT_EQ(sink.text(), "Hello ");
  renderer.write("ld ");
  EXPECT_EQ(sink.text(), "Hello world ");
  renderer.write("\n## Ti");
  EXPECT_EQ(sink.text(), "Hello world \n");  // a heading waits for its line end
  renderer.write("tle\n```py");
  // The top border is expected although the fence line has not ended yet, unlike the heading,
  // which waited.
  EXPECT_EQ(sink.text(), "Hello world \n  Title\n  ╭─ py\n");
}

// --- Split invariance: streaming relies on the output not depending on where
// the fragments were cut.

const std::vector<std::string> documents = {
    "Here is a plain paragraph of prose that runs on for a while, long enough to wrap several times at a "
    "narrow width.\n\nA second paragraph follows after a blank line.\n",
    "\n\n# Plan\n\n## Steps\n### Details with **bold** and `code`\n#### Fourth level\n##### not a heading\n"
    "#notaheading\n",
    "- first item with **bold words** inside\n* second item that is considerably longer than the width of the "
    "terminal so it wraps\n- [a link](https://example.com/a/very/long/path/that/keeps/going) at the end\n",
    "> a quoted line with `inline code` and more words after it to wrap\n> second quoted line\n",
    "Run this:\n```bash\nmake -j4 && ./run --flag=value\n\techo tabs kept\n```\nThen ```inline``` text.\n"
    "```\nunclosed block\n",
    "Unicode: déjà vu, naïve café, 漢字かな交じり文, emoji 🎉🚀 and ✓ marks; "
    "a long word: Donaudampfschifffahrtsgesellschaftskapitänsmütze.\n- • bullet-ish\n",
    "Edge soup: ***, **a*b**, *x*, a*b, `code, **bold, [1] see note, [text](, ]) (( )) [[x]](y)\n***\n",
    "Supercalifragilisticexpialidocious-and-then-some-more-characters-without-any-space-at-all end\n"
    "  ```\nindented fence\n\t```\ntab fence?\n",
    "Mixed\r\nline ends\r\n and a bell \x07 and an escape \x1b[31m and invalid \xff\xfe bytes\n",
};

// Byte offsets where a code point (or an invalid byte) starts.
std::vector<std::size_t> codePointStarts(const std::string& text) {
  // The end of the text is added as a last entry, so that neighbouring entries always bound one
  // code point: "aé" gives 0, 1 and 3. Empty text gives the single entry 0 and hence no pieces.
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text.size(); pos += utf8::decode(text, pos).length) starts.push_back(pos);
  starts.push_back(text.size());
  return starts;
}

// Cuts fall between code points, here and in randomPieces(), so the invariance is checked for such
// fragments and not for a character split across two writes.
std::vector<std::string> oneCodePointEach(const std::string& text) {
  const auto starts = codePointStarts(text);
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i)
    pieces.push_back(text.substr(starts[i], starts[i + 1] - starts[i]));
  return pieces;
}

std::vector<std::string> randomPieces(const std::string& text, std::mt19937& random, int maxCodePoints) {
  const auto starts = codePointStarts(text);
  std::uniform_int_distribution<int> size(1, maxCodePoints);
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i + 1 < starts.size();) {
    // Works on indexes into starts, not on bytes. The cap is the end entry: with 5 code points, i
    // at 3 and a draw of 7, next becomes 5 and the last piece is short. A draw is at least 1, so
    // the loop always advances.
    const std::size_t next = std::min(starts.size() - 1, i + static_cast<std::size_t>(size(random)));
    pieces.push_back(text.substr(starts[i], starts[next] - starts[i]));
    i = next;
  }
  return pieces;
}

// The generator comes by reference so that each call continues the sequence; a copy would repeat
// the same draws for every document. The colour setting is the caller's.
void expectSplitInvariant(const std::string& document, int width, std::mt19937& random) {
  const std::string whole = render(document, width);
  EXPECT_EQ(render(oneCodePointEach(document), width), whole) << "one code point at a time, width " << width;
  for (int maxSize : {2, 3, 7, 16}) {
    EXPECT_EQ(render(randomPieces(document, random, maxSize), width), whole)
        << "random fragments up to " << maxSize << " code points, width " << width;
  }
}

TEST(RendererSplitting, OutputDoesNotDependOnFragmentBoundaries) {
  // The fixed seed brings a failing split back on the next run. That holds per standard library,
  // as the distributions may turn the same generator output into different numbers.
  std::mt19937 random(20240611);
  for (bool colourOn : {true, false}) {
    ColourScope colour(colourOn);
    for (const auto& document : documents) {
      SCOPED_TRACE(document);
      // 12 makes nearly every line wrap, and 38 is the text width the printer uses on a 40-column
      // terminal.
      for (int width : {12, 38, 98}) expectSplitInvariant(document, width, random);
    }
  }
}

// Arbitrary model output, markers, controls and broken bytes included:
// whatever the width, rendering finishes, stays independent of the
// fragmenting and writes no control of the text's own.
TEST(RendererSplitting, RandomInputIsRenderedTheSameWhateverTheSplit) {
  // Markers are listed whole and in parts, so neighbours can form new ones: three single backticks
  // in a row make a fence, and "\r" before "\n" a line end. The space is listed twice to be drawn
  // twice as often, and the 26 letters have to be cut at any width below 26.
  const std::vector<std::string> alphabet = {
      "*",   "**", "`",    "```",  "[",  "]",    "(",        ")",      "#",
      "## ", "- ", "> ",   " ",    " ",  "\n",   "\t",       "word",   "é",
      "漢",  "🎉",  "\xff", "\x1b", "\r", "\r\n", "\xc2\x9b", "\u202e", "abcdefghijklmnopqrstuvwxyz"};
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 120);
  // Starts at 1, so the four-column indent of bullets and quotes can be as wide as the line or
  // wider; rendering must still come to an end.
  std::uniform_int_distribution<int> width(1, 30);
  // With colour on, the output holds the renderer's own escapes too, and the check for foreign
  // controls has to tell them from those of the text.
  ColourScope colour(true);
  for (int round = 0; round < 300; ++round) {
    std::string document;
    for (int i = length(random); i > 0; --i) document += alphabet[pick(random)];
    SCOPED_TRACE(document);
    const int w = width(random);
    expectSplitInvariant(document, w, random);
    EXPECT_EQ(test::foreignControl(render(document, w)), "");
  }
}

// Outside code blocks no output line is wider than the wrap width, whatever
// mix of words, over-long words, bullets, quotes and headings arrives (words
// that fit the line but not beside a hanging indent may overhang it, as
// only tokens wider than the whole line are cut).
TEST(RendererWrapping, NoLineExceedsTheWidth) {
  const std::vector<std::string> starts = {"", "- ", "* ", "> ", "# ", "### "};
  // The last word has 47 letters and is cut at both widths. The others show at most 8 columns in
  // one token, far below the 19 that a four-column indent leaves at width 23, so they cannot
  // overhang it.
  const std::vector<std::string> words = {"a",
                                          "to",
                                          "the",
                                          "word",
                                          "wrapping",
                                          "ünïcödé",
                                          "漢字",
                                          "**bold**",
                                          "`code`",
                                          "[link](target)",
                                          "averyveryverylongwordthatneedscuttingatanywidth"};
  std::mt19937 random(99);
  std::uniform_int_distribution<std::size_t> pickStart(0, starts.size() - 1);
  std::uniform_int_distribution<std::size_t> pickWord(0, words.size() - 1);
  std::uniform_int_distribution<int> wordCount(1, 30);
  ColourScope colour(false);
  for (int width : {23, 40}) {
    for (int round = 0; round < 50; ++round) {
      std::string document;
      for (int line = 0; line < 5; ++line) {
        document += starts[pickStart(random)];
        // The space after each word gives the renderer a place to break, and the last one leaves a
        // trailing blank before the line end.
        for (int i = wordCount(random); i > 0; --i) document += words[pickWord(random)] + " ";
        document += "\n";
      }
      const std::string output = render(document, width);
      std::size_t start = 0;
      // Visits each stretch that ends in a newline, which covers the whole output because a reply
      // is ended with one.
      for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(output.data() + start, end - start);
        // The line is not trimmed, so a trailing space counts as well. Bytes would be the wrong
        // measure: "ünïcödé" is 7 columns but 11 bytes.
        EXPECT_LE(utf8::length(line), static_cast<std::size_t>(width)) << "line '" << line << "' of\n" << document;
      }
    }
  }
}

}  // namespace
}  // namespace tolvo
