#pragma once
// The commands that show and condense the conversation: /compact and
// /context.
#include <string_view>
#include <vector>

#include "context/context_window.h"
#include "core/config.h"
#include "core/conversation_log.h"
#include "core/message.h"
#include "session/project_context.h"
#include "terminal/output_sink.h"
#include "util/json_value.h"

namespace tolvo {

// Condenses the conversation now, with a summary of its older part that
// keeps `focus` above all. Ctrl+C during the summary leaves the conversation
// as it was.
void compactCommand(const Config& config, conversationLog& conversation, contextWindow& window, std::string_view focus,
                    outputSink& out);

// What every request carries beside the conversation.
struct requestExtras {
  const projectContext& place;            // in front of the first user message
  const std::vector<json::Value>& tools;  // the tool schemas offered
};

// Shows how the conversation is made up: its messages, the estimated tokens
// of each part (the session context and the tool schemas among them), the
// window as far as it is known, and the session context itself with the
// instruction files it holds.
void contextCommand(const std::vector<Message>& conversation, const requestExtras& extras, const contextWindow& window,
                    outputSink& out);

}  // namespace tolvo
