#pragma once
// The reply printer of one turn: a "thinking" spinner while a reply is
// awaited, then the reply rendered as Markdown behind a "⏺" marker. It serves
// every reply of the turn and returns to its idle state after each. A
// thinking model's thoughts are shown as the printer is told: as they stream
// (then folded to one line when the answer begins), as that one line only,
// or not at all.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/reply_sink.h"
#include "terminal/markdown_renderer.h"
#include "terminal/output_sink.h"
#include "terminal/spinner.h"
#include "terminal/thinking_view.h"

namespace tolvo {

enum class thinkingShown { streamed, oneLine, none };

struct thinkingOptions {
  thinkingShown shown = thinkingShown::none;
  int rows = 0;  // the terminal's rows, of which the streamed thinking keeps a few
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// "thought for 14 s · 2,310 characters": whole seconds, at least 1.
std::string thinkingSummary(std::chrono::steady_clock::duration took, std::size_t characters);

// The line shown from the moment a request is sent until the service
// answers.
inline constexpr std::string_view waitingLine = "  ⋯ waiting for the service";

class printer final : public replySink {
 public:
  // Prints to `out` for a terminal `terminalWidth` columns wide; the text
  // wraps two columns early, leaving room for the marker. `frameInterval`
  // paces the spinner.
  printer(outputSink& out, int terminalWidth, std::chrono::milliseconds frameInterval = spinner::defaultInterval,
          thinkingOptions thinking = {});

  // Shows one dim line saying the service is being waited for (colour on
  // only), until the reply begins or ends.
  void requestSent() override;
  // Starts the spinner (colour on only) unless this reply has begun already.
  void beginReply() override;
  // Streamed: stops the spinner and shows the fragment dim beneath a marker
  // line. One line: the spinner goes on. Thinking after the reply's text has
  // begun is not shown.
  void thinking(std::string_view text) override;
  // Folds the thinking shown so far to its one line, stops the spinner,
  // writes the marker before the reply's first text, and renders the
  // fragment at once.
  void token(std::string_view text) override;
  // Stops the spinner, folds the thinking and finishes the reply's last line
  // (one "\n" for a reply without text). Does nothing when no reply has
  // begun, so a second call is harmless.
  void endReply() override;

 private:
  void stopSpinner();
  void clearWaiting();
  void foldThinking();

  outputSink& out_;
  mdRenderer renderer_;
  std::chrono::milliseconds frameInterval_;
  std::unique_ptr<spinner> spin_;  // the current reply's, until stopped
  bool started_ = false;
  bool waiting_ = false;  // the waiting line is shown
  bool marked_ = false;
  thinkingOptions thinking_;
  thinkingView view_;
  std::chrono::steady_clock::time_point begun_{}, lastThought_{};
  std::size_t thoughtCharacters_ = 0;  // of the current reply
  bool folded_ = false;                // its one line is written
};

// The printer of the real terminal: standard output at termWidth() and
// termRows(), the thinking shown as `shown` says.
std::unique_ptr<printer> newPrinter(thinkingShown shown = thinkingShown::none);

}  // namespace tolvo
