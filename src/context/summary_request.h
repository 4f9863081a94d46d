#pragma once
// The separate request that has the model condense the older part of a
// conversation: no tools, a fixed instruction, the part as a transcript.
#include <string>
#include <string_view>
#include <vector>

#include "core/message.h"

namespace tolvo {

// The instruction the summary request starts with.
std::string_view summaryInstruction();

// The request's messages: the instruction as the system message, then one
// user message with the focus (when there is one) and messages [first, end)
// of `conversation` as a transcript of at most `byteBudget` bytes. Long
// messages are cut first; what does not fit is said to be left out.
std::vector<Message> summaryRequest(const std::vector<Message>& conversation, std::size_t first, std::size_t end,
                                    std::string_view focus, std::size_t byteBudget);

// The summary as it goes into the conversation: trimmed, and cut when the
// model wrote more than a summary needs.
std::string keptSummary(std::string_view reply);

}  // namespace tolvo
