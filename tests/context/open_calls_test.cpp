/*
 * Runs answerOpenCalls over small conversations and compares the outcome with an outline of roles
 * and call ids. Each table row gives a conversation, the number of results that should be added,
 * and the order expected afterwards. The filler text "gone" occurs in no message built here, so
 * the outline can mark the added results by it. At the end shapeProblem has to find nothing wrong
 * with the completed conversation.
 */
#include <gtest/gtest.h>

#include "context/conversation_shape.h"

namespace tolvo {
namespace {

Message asking(std::vector<std::string> ids) {
  Message reply = makeMessage("assistant", "");
  for (std::string& id : ids) {
    ToolCall call;
    call.ID = std::move(id);
    call.Function.Name = "run_command";
    reply.ToolCalls.push_back(std::move(call));
  }
  return reply;
}

Message result(std::string id) {
  Message message = makeMessage("tool", "done");
  message.ToolCallID = std::move(id);
  message.Name = "run_command";
  return message;
}

// The roles and call ids in order: "assistant", "tool a", "user".
std::vector<std::string> shape(const std::vector<Message>& conversation) {
  std::vector<std::string> seen;
  for (const Message& message : conversation)
    seen.push_back(message.Role + (message.ToolCallID.empty() ? "" : " " + message.ToolCallID) +
                   (message.Content == "gone" ? " (given)" : ""));
  return seen;
}

// Position matters as much as the count: with call "a" open before a later user message, its
// result has to land ahead of that message, not at the end of the conversation.
TEST(OpenCalls, EveryCallWithoutAResultGetsOneAfterTheResultsItsReplyHas) {
  const Message image = makeMessage("user", "the screen", {"data:image/png;base64,AA=="});
  const struct {
    const char* name;
    std::vector<Message> before;
    std::size_t given;
    std::vector<std::string> after;
  } cases[] = {
      {"all answered", {makeMessage("user", "u"), asking({"a"}), result("a")}, 0, {"user", "assistant", "tool a"}},
      {"the last call open",
       {makeMessage("user", "u"), asking({"a", "b"}), result("a")},
       1,
       {"user", "assistant", "tool a", "tool b (given)"}},
      {"none answered", {asking({"a", "b"})}, 2, {"assistant", "tool a (given)", "tool b (given)"}},
      {"an image between results",
       {asking({"a", "b"}), result("a"), image, result("b")},
       0,
       {"assistant", "tool a", "user", "tool b"}},
      {"open in the middle",
       {asking({"a"}), makeMessage("user", "later"), asking({"c"}), result("c")},
       1,
       {"assistant", "tool a (given)", "user", "assistant", "tool c"}},
      {"a reply without calls", {makeMessage("assistant", "hi")}, 0, {"assistant"}},
  };
  for (const auto& c : cases) {
    // The rows are const and answerOpenCalls edits the conversation in place, so it works on a
    // copy.
    std::vector<Message> conversation = c.before;
    EXPECT_EQ(answerOpenCalls(conversation, "gone"), c.given) << c.name;
    EXPECT_EQ(shape(conversation), c.after) << c.name;
    EXPECT_FALSE(shapeProblem(conversation)) << c.name;
  }
}

}  // namespace
}  // namespace tolvo
