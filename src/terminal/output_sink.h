#pragma once
// Where printed text goes. The program writes to standard output; tests
// capture the exact bytes, escape sequences included.
#include <string>
#include <string_view>

namespace tolvo {

class outputSink {
 public:
  virtual ~outputSink() = default;
  // Takes the whole text; write errors are the sink's to ignore.
  virtual void write(std::string_view text) = 0;
};

// Standard output through writeOut (terminal/console.h).
outputSink& standardOutput();
// Standard error through writeErr.
outputSink& standardError();

// Takes everything and keeps nothing.
class discardingSink final : public outputSink {
 public:
  void write(std::string_view) override {}
};

// Collects everything written, in order.
class stringSink final : public outputSink {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tolvo
