/*
 * Finds where a conversation can be cut, completes its unanswered tool calls and checks that it is
 * fit to send. The code rests on one layout: a reply with calls, then its tool results, with user
 * messages carrying images possibly among them. Only answerOpenCalls changes the messages.
 */
#include "context/conversation_shape.h"

#include <algorithm>
#include <set>

namespace tolvo {
namespace {

// No tool result between `from` and the next reply.
bool noToolResultBeforeReply(const std::vector<Message>& conversation, std::size_t from) {
  for (std::size_t i = from; i < conversation.size() && conversation[i].Role != "assistant"; ++i)
    if (conversation[i].Role == "tool") return false;
  return true;
}

}  // namespace

std::size_t firstAfterSystem(const std::vector<Message>& conversation) {
  return !conversation.empty() && conversation.front().Role == "system" ? 1 : 0;
}

std::vector<std::size_t> exchangeStarts(const std::vector<Message>& conversation) {
  std::vector<std::size_t> starts;
  for (std::size_t i = firstAfterSystem(conversation); i < conversation.size(); ++i) {
    if (conversation[i].Role != "user") continue;
    if (i > 0) {
      const Message& before = conversation[i - 1];
      // Such a user message may carry the images a tool returned, so it does not count as a new
      // exchange.
      if (before.Role == "tool" || (before.Role == "assistant" && !before.ToolCalls.empty())) continue;
    }
    // Catches what the check of the message before misses: in tool a, image, image, tool b, the
    // second image follows a user message, yet a cut there would part b from its reply.
    if (noToolResultBeforeReply(conversation, i + 1)) starts.push_back(i);
  }
  return starts;
}

std::size_t answerOpenCalls(std::vector<Message>& conversation, std::string_view text) {
  std::size_t given = 0;
  for (std::size_t i = 0; i < conversation.size(); ++i) {
    if (conversation[i].Role != "assistant" || conversation[i].ToolCalls.empty()) continue;
    // The results follow the reply, each possibly with the images its tool
    // returned as user messages of their own.
    std::set<std::string> answered;
    // Where missing results go: after the last result, or right after the reply when there is
    // none. With a reply at 3, a result at 4 and its image at 5, a new result goes in at 5 and the
    // image moves to 6.
    std::size_t end = i + 1;
    for (std::size_t j = i + 1; j < conversation.size(); ++j) {
      const Message& next = conversation[j];
      if (next.Role == "tool") {
        answered.insert(next.ToolCallID);
        end = j + 1;
      } else if (next.Role != "user" || next.Images.empty()) {
        break;
      }
    }
    // Gathered first, because inserting while walking the reply's calls could move the messages in
    // memory and leave the loop on a dangling reference.
    std::vector<Message> missing;
    for (const ToolCall& call : conversation[i].ToolCalls) {
      if (answered.count(call.ID) != 0) continue;
      Message result = makeMessage("tool", std::string(text));
      result.ToolCallID = call.ID;
      result.Name = call.Function.Name;
      missing.push_back(std::move(result));
    }
    given += missing.size();
    conversation.insert(conversation.begin() + static_cast<std::ptrdiff_t>(end), missing.begin(), missing.end());
  }
  return given;
}

std::optional<std::string> shapeProblem(const std::vector<Message>& conversation) {
  const Message* reply = nullptr;
  std::set<std::string> answered;
  for (std::size_t i = 0; i < conversation.size(); ++i) {
    const Message& message = conversation[i];
    const std::string where = "message " + std::to_string(i);
    if (message.Role == "system" && i != 0) return where + " is a system message after the first place";
    if (message.Role == "assistant") {
      reply = &message;
      // An ID counts as answered only within one reply, so a later reply may use it again.
      answered.clear();
    }
    if (message.Role != "tool") continue;
    if (reply == nullptr) return where + " is a tool result before any reply";
    const bool asked = std::any_of(reply->ToolCalls.begin(), reply->ToolCalls.end(),
                                   [&](const ToolCall& call) { return call.ID == message.ToolCallID; });
    if (!asked) return where + " answers " + message.ToolCallID + ", which the reply before it did not call";
    if (!answered.insert(message.ToolCallID).second) return where + " answers " + message.ToolCallID + " again";
  }
  return std::nullopt;
}

}  // namespace tolvo
