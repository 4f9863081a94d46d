/*
 * Adapts the console's two write functions to the outputSink interface, through one static object
 * each that is created on first use and shared by later callers.
 */
#include "terminal/output_sink.h"

#include "terminal/console.h"

namespace tolvo {
namespace {

class standardOutputSink final : public outputSink {
 public:
  void write(std::string_view text) override { writeOut(text); }
};

class standardErrorSink final : public outputSink {
 public:
  void write(std::string_view text) override { writeErr(text); }
};

}  // namespace

outputSink& standardOutput() {
  static standardOutputSink sink;
  return sink;
}

outputSink& standardError() {
  static standardErrorSink sink;
  return sink;
}

}  // namespace tolvo
