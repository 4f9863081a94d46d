#pragma once
// run_command: one command line through the platform's command interpreter
// in the working directory, after the user's yes, under a time limit and
// watched for a stop (Ctrl+C or the overlay) every 100 ms.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_sandbox.h"
#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/tool_result.h"
#include "platform/process.h"
#include "workspace/output_budget.h"

namespace tolvo {

// The time limit a call asks for: its `timeout` bounded to 1..600 seconds,
// where a value below 1 (or none) means 120.
std::chrono::seconds commandTimeLimit(const toolArgs& args);

// The command's output as the result shows it: line feeds at the very end
// are held back until more output follows, so they drop off at the end.
class commandOutput {
 public:
  void add(std::string_view piece) {
    const std::size_t lastKept = piece.find_last_not_of('\n');
    if (lastKept == std::string_view::npos) {
      heldLineFeeds_ += piece.size();
      return;
    }
    text_.appendRepeated('\n', heldLineFeeds_);
    text_.append(piece.substr(0, lastKept + 1));
    heldLineFeeds_ = piece.size() - (lastKept + 1);
  }

  budgetedText& text() { return text_; }

 private:
  budgetedText text_;
  std::uint64_t heldLineFeeds_ = 0;
};

// The request that runs `command` through the interpreter in the working
// directory, under `limit`, stopped by the context's stop, its output into
// `output`.
platform::processRequest commandRequest(const std::string& command, std::chrono::seconds limit,
                                        const toolContext& context, commandOutput& output);

// The result of a run as the model gets it: the output, or "(no output)",
// and for a command that did not succeed the note of how it ended.
toolResult commandResult(budgetedText& text, const platform::processResult& result, std::chrono::seconds limit,
                         const toolContext& context);

// The note that tells the model what the sandbox stopped a command from
// doing: "\n[stopped by the sandbox: writing /home/u/x]".
std::string stoppedNote(const std::vector<std::string>& stopped);

// A confined command that never ran because the sandbox could not be set
// up.
toolResult sandboxSetupFailure(const std::string& why);

// The result of a confined run: as commandResult, with what the sandbox
// stopped after the output.
toolResult confinedResult(budgetedText& text, const confinedRun& run, std::chrono::seconds limit,
                          const toolContext& context);

// `command` (trimmed; blank is refused without asking) and `timeout`.
// Succeeds with the combined output, its trailing line feeds removed, or
// "(no output)"; otherwise the output is followed by a note: "[stopped after
// Ns]", "[stopped]", "[stopped from the Tolvo HUD]" or "[exit] <reason>".
// Output is kept only as far as the result can show it, however much there
// is.
toolResult runCommandTool(const toolArgs& args, const toolContext& context);

}  // namespace tolvo
