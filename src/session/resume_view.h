#pragma once
// What the user sees of kept sessions: the list to choose from, and, once a
// session is taken up, which one it is and where it stopped.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.h"
#include "core/reply_sink.h"
#include "store/session_list.h"
#include "terminal/output_sink.h"

namespace tolvo {

// The numbered list, newest first: "   1  2026-12-17 01:50   12 messages  fix the parser", the
// date the local time of the last message, the line cut to fit.
std::string sessionListText(const std::vector<sessionSummary>& sessions);

// The question under the list, without a line end.
std::string sessionQuestion(std::size_t count);

// The chosen entry (from 0) for an answer to the question: a number from 1
// to `count`, blanks around it allowed; none for anything else.
std::optional<std::size_t> chosenSession(std::string_view answer, std::size_t count);

// "  resumed session <id> · N messages", the notices of the loading, then
// the last exchange: the user's last line as it was typed at the prompt and
// the reply after it rendered through `reply`, as it was shown first.
void printResumed(std::string_view id, const std::vector<Message>& conversation,
                  const std::vector<std::string>& notices, outputSink& out, replySink& reply);

}  // namespace tolvo
