#pragma once
// The reply printer of one turn: a "thinking" spinner while a reply is
// awaited, then the reply rendered as Markdown behind a "⏺" marker. It serves
// every reply of the turn and returns to its idle state after each.
#include <chrono>
#include <memory>
#include <string_view>

#include "core/reply_sink.h"
#include "terminal/markdown_renderer.h"
#include "terminal/output_sink.h"
#include "terminal/spinner.h"

namespace tolvo {

class printer final : public replySink {
 public:
  // Prints to `out` for a terminal `terminalWidth` columns wide; the text
  // wraps two columns early, leaving room for the marker. `frameInterval`
  // paces the spinner.
  printer(outputSink& out, int terminalWidth, std::chrono::milliseconds frameInterval = spinner::defaultInterval);

  // Starts the spinner (colour on only) unless this reply has begun already.
  void beginReply() override;
  // Stops the spinner, writes the marker before the reply's first text, and
  // renders the fragment at once.
  void token(std::string_view text) override;
  // Stops the spinner and finishes the reply's last line (one "\n" for a
  // reply without text). Does nothing when no reply has begun, so a second
  // call is harmless.
  void endReply() override;

 private:
  void stopSpinner();

  outputSink& out_;
  mdRenderer renderer_;
  std::chrono::milliseconds frameInterval_;
  std::unique_ptr<spinner> spin_;  // the current reply's, until stopped
  bool started_ = false;
  bool marked_ = false;
};

// The printer of the real terminal: standard output at termWidth().
std::unique_ptr<printer> newPrinter();

}  // namespace tolvo
