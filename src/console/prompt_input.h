#pragma once
// The session's prompt. On a POSIX terminal it is edited (cursor keys, word
// moves and deletes, a history kept across sessions, a pasted block of lines
// taken as one entry); elsewhere (piped input, the Windows console, which
// edits by itself) it is the plain line read of every other question.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_input.h"
#include "console/prompt_history.h"
#include "platform/line_editor.h"

namespace tolvo {

class promptInput {
 public:
  // Reads through `console`, which must outlive the prompt. The editor and
  // the history are opened here, once per session.
  explicit promptInput(const consoleInput& console);

  // Shows `prompt` and reads one entry with its line end, as readLine does:
  // the same errors, the same stop check.
  lineResult read(std::string_view prompt);

 private:
  void keep(const std::string& entry);

  const consoleInput& console_;
  std::unique_ptr<platform::lineEditor> editor_;
  std::optional<promptHistory> history_;
  bool historyFailed_ = false;  // said once, then kept quiet
};

}  // namespace tolvo
