#pragma once
// A thinking model's thoughts while they stream: a short marker line, then
// the thinking dim and word-wrapped two columns in, through the display
// rule. Where lines can be erased, only the latest lines stay on screen and
// the whole view can be taken back, so that one line summing it up stands in
// its place; elsewhere every line stays.
#include <deque>
#include <string>
#include <string_view>

#include "terminal/output_sink.h"
#include "terminal/visible_text.h"

namespace tolvo {

class thinkingView {
 public:
  // Writes to `out` in lines of at most `width` columns, the indent
  // included. With `erasable`, at most `window` lines of thinking stay on
  // screen (the older ones scroll away beneath the marker).
  thinkingView(outputSink& out, int width, int window, bool erasable);

  // Shows the next fragment; the first one that shows anything writes the
  // marker line first. Words are written once the space or line break after
  // them arrives.
  void write(std::string_view text);
  // Ends the view: with `erasable` everything it wrote is erased and the
  // cursor stands at the start of the marker's line; otherwise the last line
  // is ended. Either way the next line written takes the view's place or
  // follows it. The view is then ready for the next reply.
  void close();

 private:
  void feed(char32_t c);
  void putWord();
  void newLine();
  void redraw();
  void start();

  outputSink& out_;
  int width_;
  std::size_t window_;
  bool erasable_;
  bool started_ = false;
  std::deque<std::string> lines_;  // the lines on screen, the current one last
  int col_ = 0;                    // columns of text on the current line
  std::string word_;               // the word being collected
  int wordColumns_ = 0;
  int breaks_ = 0;       // line breaks in a row; a blank line at most is shown
  std::string pending_;  // output of one fragment, written at its end
  visibleBlockFilter visible_;
};

}  // namespace tolvo
