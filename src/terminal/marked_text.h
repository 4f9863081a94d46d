#pragma once
// Text about to be acted on (a command, a path, a changed line of a file) as
// the user must read it to know what will happen: beyond the display rule of
// visible_text.h, nothing in it may look like nothing, or like something it
// is not. Invisible characters (invisible_characters.h) and letters that
// stand out of their word's script (mixed_scripts.h: the Cyrillic і of
// "gіthub.com") show as "<U+XXXX>", and white space that could
// hide what follows it, or push it off the screen, shows as a counted marker:
// "␠×300" for 300 blanks, "␉×2" for two tabs, "␠" for one blank. Markers are
// pieces of their own, so that they can be styled apart from the text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

struct markedPiece {
  std::string text;
  bool marker = false;  // stands for something else
};
using markedLine = std::vector<markedPiece>;

// Which white space stays as it is.
enum class blankRule {
  // Only one blank between two other characters: commands and paths, where
  // every blank counts.
  strict,
  // Also indentation of blanks up to 16 columns before a character that
  // shows: the lines of a subject shown on rows of their own (arguments laid
  // out as JSON, a script), whose indentation hides nothing.
  indented,
  // Also indentation up to 16 columns and runs inside the line up to 8, tabs
  // as blanks to the next stop of 8: lines of a file.
  code,
};

// One line (a line feed in it shows as ␊) as pieces.
markedLine markLine(std::string_view line, blankRule rule);

// Whether the line is empty or blanks and tabs only.
bool isBlankLine(std::string_view line);

// The columns a text takes on a terminal, counted high: every character from
// U+1100 on as two, so that a row counted to fit does fit.
std::size_t cellsOf(std::string_view text);

// The line cut into rows of at most `columns` columns, a marker kept whole
// where it fits in a row; at least one row.
std::vector<markedLine> wrapLine(const markedLine& line, std::size_t columns);

}  // namespace tolvo
