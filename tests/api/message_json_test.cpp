// Messages as the service receives them, compared as exact JSON text.
#include "api/message_json.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

// Type is left as ToolCall's own default. The expected texts show that this is "function", and the
// encoder does not fill it in, since a cleared Type is encoded as "".
ToolCall call(std::string id, std::string name, std::string arguments) {
  ToolCall c;
  c.ID = std::move(id);
  c.Function.Name = std::move(name);
  c.Function.Arguments = std::move(arguments);
  return c;
}

Message message(std::string role, std::string content, std::vector<std::string> images = {}) {
  Message m;
  m.Role = std::move(role);
  m.Content = std::move(content);
  m.Images = std::move(images);
  return m;
}

// Builds on message() for the role and text, then adds the two members that only some messages
// carry. An empty name is left out of the JSON, as the "done" case shows.
Message toolResultMessage(std::string content, std::string callID, std::string name) {
  Message m = message("tool", std::move(content));
  m.ToolCallID = std::move(callID);
  m.Name = std::move(name);
  return m;
}

TEST(MessageJson, EncodesEachKindOfMessageExactly) {
  const Message user = message("user", "hi");

  Message assistant = message("assistant", "");
  assistant.ToolCalls = {call("c1", "read_file", R"({"path":"a.txt"})"), call("c2", "list_files", "{}")};

  const std::vector<std::string> images = {"data:image/jpeg;base64,AAA", "data:image/png;base64,BBB"};

  Message emptyCall = message("assistant", "<b> & co");
  // A default call already has a Type, so it is cleared as well to leave all four strings empty.
  // Inside a call empty members are still written, while an empty tool_call_id or name of the
  // message itself is dropped.
  emptyCall.ToolCalls.emplace_back();
  emptyCall.ToolCalls.back().Type = "";

  // Sets the images, calls, call ID and name together, so that one case fixes their order:
  // content, tool_calls, tool_call_id, name.
  Message imagesAndEverything = toolResultMessage("x", "id", "n");
  imagesAndEverything.Role = "user";
  imagesAndEverything.Images = {"u"};
  imagesAndEverything.ToolCalls = {call("c3", "f", "")};

  // Adjacent raw literals join into one string, so the line breaks in the table are not part of
  // the expected text.
  const struct {
    const char* what;
    Message message;
    std::string json;
  } cases[] = {
      {"plain user message", user, R"({"role":"user","content":"hi"})"},
      {"assistant with two calls; arguments stay a string", assistant,
       R"({"role":"assistant","content":"","tool_calls":[)"
       R"({"id":"c1","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"a.txt\"}"}},)"
       R"({"id":"c2","type":"function","function":{"name":"list_files","arguments":"{}"}}]})"},
      {"tool result", toolResultMessage("1\tline", "c1", "read_file"),
       R"({"role":"tool","content":"1\tline","tool_call_id":"c1","name":"read_file"})"},
      {"tool result without a name", toolResultMessage("done", "c9", ""),
       R"({"role":"tool","content":"done","tool_call_id":"c9"})"},
      {"images without text", message("user", "", images),
       R"({"role":"user","content":[)"
       R"({"image_url":{"url":"data:image/jpeg;base64,AAA"},"type":"image_url"},)"
       R"({"image_url":{"url":"data:image/png;base64,BBB"},"type":"image_url"}]})"},
      {"images after their text", message("user", "look", images),
       R"({"role":"user","content":[{"text":"look","type":"text"},)"
       R"({"image_url":{"url":"data:image/jpeg;base64,AAA"},"type":"image_url"},)"
       R"({"image_url":{"url":"data:image/png;base64,BBB"},"type":"image_url"}]})"},
      {"an empty call keeps all its members; escaping follows the writer", emptyCall,
       R"({"role":"assistant","content":"\u003cb\u003e \u0026 co","tool_calls":[)"
       R"({"id":"","type":"","function":{"name":"","arguments":""}}]})"},
      {"image form keeps the member order", imagesAndEverything,
       R"({"role":"user","content":[{"text":"x","type":"text"},{"image_url":{"url":"u"},"type":"image_url"}],)"
       R"("tool_calls":[{"id":"c3","type":"function","function":{"name":"f","arguments":""}}],)"
       R"("tool_call_id":"id","name":"n"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeMessage(c.message), c.json) << c.what;
  }
}

TEST(MessageJson, SizeHintCoversMessagesWithoutEscapes) {
  const Message images = message("user", "see", {std::string(300000, 'A'), std::string(200000, 'B')});
  Message calls = message("assistant", "");
  calls.ToolCalls = {call("c1", "write_file", std::string(5000, 'x'))};
  for (const Message& message : {images, calls}) EXPECT_GE(encodedSizeHint(message), encodeMessage(message).size());
}

}  // namespace
}  // namespace tolvo
