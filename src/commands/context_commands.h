#pragma once
// The commands that show and condense the conversation: /compact and
// /context.
#include <string_view>
#include <vector>

#include "context/context_window.h"
#include "core/config.h"
#include "core/conversation_log.h"
#include "core/message.h"
#include "terminal/output_sink.h"

namespace tolvo {

// Condenses the conversation now, with a summary of its older part that
// keeps `focus` above all. Ctrl+C during the summary leaves the conversation
// as it was.
void compactCommand(const Config& config, conversationLog& conversation, contextWindow& window, std::string_view focus,
                    outputSink& out);

// Shows how the conversation is made up: its messages, the estimated tokens
// of each part and the window as far as it is known.
void contextCommand(const std::vector<Message>& conversation, const contextWindow& window, outputSink& out);

}  // namespace tolvo
