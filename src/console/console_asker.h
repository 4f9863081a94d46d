#pragma once
// The user at the console as the approval gate's asker: questions are put
// and read through the console reader; what goes ahead without a question
// is shown as a dim line (and a change's diff) on the way.
#include <string_view>

#include "approval/approval_gate.h"
#include "console/console_input.h"
#include "terminal/output_sink.h"

namespace tolvo {

class consoleAsker final : public approvalAsker {
 public:
  explicit consoleAsker(const consoleInput& console, outputSink& out = standardOutput())
      : console_(console), out_(out) {}

  // The first question of the session comes with one line that says what
  // the answers are.
  approvalAnswer ask(const approvalQuestion& question) override;
  void tell(const approvalQuestion& question, std::string_view why) override;

 private:
  const consoleInput& console_;
  outputSink& out_;
  bool answersTold_ = false;
};

// The line that says what the answers are.
// "always" holds for the same command line or call, and at a write or an
// edit for every write and edit, until the session ends.
inline constexpr std::string_view answersLine =
    "  y yes · a always, this session · n no · or say why not (the model reads it)";

}  // namespace tolvo
