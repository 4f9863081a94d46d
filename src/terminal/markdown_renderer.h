#pragma once
// Streaming Markdown: a reply arrives as small fragments and leaves as styled,
// word-wrapped terminal lines while it arrives. A plain word is written as
// soon as the space after it has arrived; a line's kind (heading, bullet,
// quote, code fence, paragraph) is decided from its first few bytes.
//
// Understood: fenced code blocks, "#" headings, "- " and "* " bullets, "> "
// quotes; inline **bold**, `code` and [links](target). Everything else is
// printed as it stands. With the colour flag off the same lines are written
// without escape sequences.
#include <string>
#include <string_view>

#include "terminal/output_sink.h"
#include "terminal/visible_text.h"

namespace tolvo {

class mdRenderer {
 public:
  // Renders to `out`, wrapping at `width` columns (one column per code
  // point), starting at the beginning of a line.
  mdRenderer(outputSink& out, int width);

  // Renders the next fragment of the reply. Fragments may split lines, words
  // and markers anywhere (never a UTF-8 sequence) without changing the
  // output. The text is shown by the block rule of visible_text.h: control
  // characters as their pictures, a carriage return only where it ends a
  // line (and then not at all).
  // What can already be shown is written to the sink before returning.
  void write(std::string_view text);

  // Ends the reply: finishes an open code block, prints whatever was held
  // back, and ends the last line. Returns whether the reply showed any text,
  // heading or code line (code fence frames do not count). The renderer is
  // then ready for the next reply (leading newlines are dropped again).
  bool flush();

 private:
  enum class style { plain, bold, code, link, quote, heading, minorHeading };
  enum class inlineMode { normal, bold, code, linkText, linkTarget, oneStar, starInBold };

  std::size_t takeOrdinaryRun(std::string_view text);
  std::size_t takePlainWords(std::string_view run);
  void writeRune(char32_t r);
  void classify();
  void feedInlineString(std::string_view text);
  void feedInline(char32_t r);
  void pushPlain(char32_t r);
  void flushPlain();
  void closeRun(style runStyle);
  void closeLink();
  void finishInline();
  void emit(style textStyle, std::string_view text);
  void emitToken(style textStyle, std::string_view token);
  void print(style textStyle, std::string_view text, int columns);
  void startContinuationLine();
  void endLine();
  void resetLine();
  void printHeading();
  void sendPending();

  outputSink* out_;
  int width_;
  int col_ = 0;              // columns written on the current output line
  bool atLineStart_ = true;  // the line's head is still being collected
  bool skipLine_ = false;    // drop the rest of an opening fence line
  std::string head_;         // first bytes of the line, until classified
  bool inCode_ = false;
  std::string codeLang_;
  std::string codeBuf_;  // the code line being collected
  bool wrote_ = false;   // text, a heading or a code line shown in this reply
  inlineMode mode_ = inlineMode::normal;
  std::string buf_;     // text of the open bold, code or link run
  std::string target_;  // what followed a link's "]", until ")" or the line end
  std::string plain_;   // the plain word being collected
  int hang_ = 0;        // indent of wrapped continuation lines
  bool begun_ = false;  // a non-newline character has arrived in this reply
  int headingLevel_ = 0;
  std::string headingBuf_;
  std::string pending_;  // output not yet handed to the sink
  visibleBlockFilter visible_;
};

}  // namespace tolvo
