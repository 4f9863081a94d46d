#pragma once
// The session's prompt. On a POSIX terminal it is edited (cursor keys, word
// moves and deletes, a history kept across sessions, a pasted block of lines
// taken as one entry); elsewhere (piped input, the Windows console, which
// edits by itself) it is the plain line read of every other question.
#include <string_view>

#include "session/console_input.h"

namespace tolvo {

// Shows `prompt` and reads one entry with its line end, as readLine does:
// the same errors, the same stop check.
lineResult readPrompt(std::string_view prompt);

}  // namespace tolvo
