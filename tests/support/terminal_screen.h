#pragma once
// What a terminal makes of a program's output: a small model of one, enough
// to see whether text of the program's own was overwritten, erased or
// hidden, and a check that output carries no control of a text's own.
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::test {

// Interprets printable text (a cell per code point), carriage return, line
// feed, backspace and tab, CSI sequences that erase or move (K, J, A..D, H;
// others are ignored), and OSC strings ended by BEL or ST, which set the
// title or the clipboard. C1 CSI and OSC count like their ESC forms, as a
// terminal that honours them would take them.
class terminalScreen {
 public:
  terminalScreen(int columns, int rows);
  void feed(std::string_view output);

  // Every line written, top to bottom: rows the text wrapped across are
  // joined, trailing blanks dropped.
  std::vector<std::string> lines() const;
  // The rows the window shows now, top to bottom, each on its own (a row
  // that wraps on is not joined to the next), trailing blanks dropped.
  std::vector<std::string> window() const;
  // The last window title and clipboard text set through OSC; empty if none.
  const std::string& title() const { return title_; }
  const std::string& clipboard() const { return clipboard_; }

 private:
  struct row {
    std::vector<std::string> cells;
    bool wrapped = false;  // the text went on in the next row
  };
  void put(std::string cell);
  void control(char32_t c);
  void csi(std::string_view parameters, char final);
  void osc(std::string_view text);
  row& current();
  std::size_t top() const;  // the first row of the visible window

  int columns_;
  int rows_;
  std::vector<row> screen_{row{}};
  std::size_t cursorRow_ = 0;
  int cursorColumn_ = 0;
  std::string title_;
  std::string clipboard_;
  std::string pending_;  // an unfinished sequence or UTF-8 character
};

// The first piece of `output` by which a text of the program's own could
// drive the terminal, described; empty when there is none. The program's
// own styling (the palette sequences and the spinner's line erase) is
// allowed, as are tab and line feed and a carriage return before a line
// feed; everything else below U+0020, DEL, C1 controls, bidirectional
// controls, the line and paragraph separators and invalid UTF-8 are not.
std::string foreignControl(std::string_view output);

// The lines of `output` on a screen `columns` wide after the last line that
// starts with the tool call's mark ("⏺ write_file"), down to the open
// question: what the user sees of a call before answering.
std::string screenAfterToolCall(std::string_view output, std::string_view tool, int columns);

}  // namespace tolvo::test
