// A transcript written message by message reads back into the same
// conversation, whatever a crash or a full disk did to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/message_json.h"
#include "store/session_paths.h"
#include "store/transcript_reader.h"
#include "store/transcript_writer.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

transcriptHeader header() {
  return {transcriptVersion, "20261217-015000-3fa9", "/work/project \"x\"",
          "tolvo-large",     "2026-12-17T01:50:00Z", "1.2.7"};
}

Message assistantCalling() {
  Message message = makeMessage("assistant", "");
  message.ToolCalls = {{"c1", "function", {"read_file", R"({"path":"a.txt"})"}},
                       {"", "custom", {"run_command", "not json at all"}}};
  return message;
}

Message toolAnswer() {
  Message message = makeMessage("tool", "line one\nline two\t\"quoted\" <tag> & \u2028");
  message.ToolCallID = "c1";
  message.Name = "read_file";
  return message;
}

Message thinking(std::string text, std::string field, std::int64_t tokens) {
  Message message = makeMessage("assistant", "after thinking");
  message.Reasoning = std::move(text);
  message.ReasoningField = std::move(field);
  message.ReasoningTokens = tokens;
  return message;
}

// Every shape of message the conversation holds.
std::vector<Message> everyShape() {
  Message thinkingCall = thinking("which file? \033[2J", "reasoning_content", 12);
  thinkingCall.ToolCalls = assistantCalling().ToolCalls;
  return {
      makeMessage("system", "You are Tolvo Code."),
      makeMessage("user", "fix the parser"),
      assistantCalling(),
      toolAnswer(),
      makeMessage("user", "", {"data:image/jpeg;base64,/9j/AAAA", "data:image/jpeg;base64,/9j/BBBB"}),
      makeMessage("user", "look", {"data:image/jpeg;base64,/9j/CCCC"}),
      makeMessage("assistant", ""),
      thinkingCall,
      thinking("in vLLM's member", "reasoning", 0),
      thinking("between tags", "think", 3),
      thinking("", "", 40),  // the service counted thinking it did not show
  };
}

// As kept, thinking included.
std::vector<std::string> encoded(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const Message& message : messages) out.push_back(encodeMessage(message, {thinkingOut::form::kept}));
  return out;
}

class Transcript : public ::testing::Test {
 protected:
  test::TempDir home;
  fs::path path = home.path() / "sessions" / "20261217-015000-3fa9.jsonl";

  void write(const std::vector<Message>& messages) {
    transcriptWriter writer(path, header());
    for (const Message& message : messages) ASSERT_TRUE(writer.append(message));
  }
  void appendRaw(std::string_view bytes) { std::ofstream(path, std::ios::binary | std::ios::app) << bytes; }
};

TEST_F(Transcript, EveryMessageReadsBackToTheSameWireForm) {
  write(everyShape());
  const auto loaded = loadTranscript(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(encoded(loaded->conversation), encoded(everyShape()));
  EXPECT_TRUE(loaded->notices.empty());
  const Message& thought = loaded->conversation.at(7);
  EXPECT_EQ(thought.Reasoning, "which file? \033[2J");
  EXPECT_EQ(thought.ReasoningField, "reasoning_content");
  EXPECT_EQ(thought.ReasoningTokens, 12);
  EXPECT_EQ(loaded->conversation.at(10).ReasoningTokens, 40);
  EXPECT_EQ(loaded->validBytes, fs::file_size(path));
  const transcriptHeader& read = loaded->header;
  EXPECT_EQ(read.id, header().id);
  EXPECT_EQ(read.workingDir, header().workingDir);
  EXPECT_EQ(read.model, "tolvo-large");
  EXPECT_EQ(read.started, "2026-12-17T01:50:00Z");
  EXPECT_EQ(read.program, "1.2.7");
  EXPECT_EQ(read.version, transcriptVersion);
}

TEST_F(Transcript, BytesThatAreNoUtf8ComeBackAsTheServiceSawThem) {
  write({makeMessage("tool", "bytes \xff\xfe of a binary file")});
  const auto loaded = loadTranscript(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->conversation.size(), 1u);
  EXPECT_EQ(loaded->conversation[0].Content, "bytes \uFFFD\uFFFD of a binary file");
}

TEST_F(Transcript, NothingIsWrittenBeforeTheFirstMessage) {
  { transcriptWriter writer(path, header()); }
  EXPECT_FALSE(fs::exists(path.parent_path()));
}

TEST_F(Transcript, EachMessageIsInTheFileAsSoonAsItIsAppended) {
  transcriptWriter writer(path, header());
  for (std::size_t count = 1; count <= 3; ++count) {
    ASSERT_TRUE(writer.append(makeMessage("user", "message " + std::to_string(count))));
    const auto loaded = loadTranscript(path);  // while the writer still holds the file
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->conversation.size(), count);
  }
}

TEST_F(Transcript, ATornLastLineIsSkippedWithANoticeAndCutOffWhenTheSessionGoesOn) {
  write({makeMessage("system", "s"), makeMessage("user", "one"), makeMessage("assistant", "two")});
  const std::uintmax_t whole = fs::file_size(path);
  appendRaw(R"({"type":"message","message":{"role":"user","content":"thr)");

  const auto loaded = loadTranscript(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->conversation.size(), 3u);
  EXPECT_EQ(loaded->validBytes, whole);
  ASSERT_EQ(loaded->notices.size(), 1u);
  EXPECT_NE(loaded->notices[0].find("last line of the transcript was cut off"), std::string::npos);

  transcriptWriter going = transcriptWriter::continuing(path, loaded->validBytes);
  ASSERT_TRUE(going.append(makeMessage("user", "three again")));
  const auto again = loadTranscript(path);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->notices.empty());
  ASSERT_EQ(again->conversation.size(), 4u);
  EXPECT_EQ(again->conversation[3].Content, "three again");
}

TEST_F(Transcript, DamagedLinesAreSkippedAndNamed) {
  write({makeMessage("system", "s"), makeMessage("user", "one")});
  appendRaw("not json\n");
  appendRaw(R"({"type":"message","message":{"role":"user","content":5}})"
            "\n");
  appendRaw(R"({"type":"replace","from":1,"to":9,"messages":[]})"
            "\n");
  appendRaw(R"({"type":"telepathy"})"
            "\n");
  appendRaw(R"({"type":"message","message":{"role":"assistant","content":"two"}})"
            "\n");
  const auto loaded = loadTranscript(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->conversation.size(), 3u);
  EXPECT_EQ(loaded->conversation[2].Content, "two");
  ASSERT_EQ(loaded->notices.size(), 4u);
  EXPECT_NE(loaded->notices[0].find("line 4 "), std::string::npos) << loaded->notices[0];
  EXPECT_NE(loaded->notices[1].find("line 5 "), std::string::npos) << loaded->notices[1];
  EXPECT_NE(loaded->notices[2].find("beyond the end"), std::string::npos) << loaded->notices[2];
  EXPECT_EQ(loaded->notices[3], "1 more damaged line was skipped");
}

TEST_F(Transcript, AReplacementTakesTheRangeItNamesAndTheRestFollows) {
  transcriptWriter writer(path, header());
  for (const char* text : {"s", "a", "b", "c", "d"}) ASSERT_TRUE(writer.append(makeMessage("user", text)));
  ASSERT_TRUE(writer.replace(1, 4, {makeMessage("user", "summary of a, b, c")}));
  ASSERT_TRUE(writer.append(makeMessage("assistant", "e")));
  ASSERT_TRUE(writer.replace(3, 3, {makeMessage("user", "inserted")}));
  const auto loaded = loadTranscript(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  std::vector<std::string> contents;
  for (const Message& message : loaded->conversation) contents.push_back(message.Content);
  EXPECT_EQ(contents, (std::vector<std::string>{"s", "summary of a, b, c", "d", "inserted", "e"}));
}

TEST_F(Transcript, AFileThatIsNoTranscriptIsRefusedWithItsName) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"garbage", "hello\n"},
      {"message first", R"({"type":"message","message":{"role":"user","content":"x"}})"
                        "\n"},
      {"newer version", R"({"type":"header","version":99,"id":"x"})"
                        "\n"},
      {"torn header", R"({"type":"header","vers)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const auto loaded = loadTranscript(path);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find(path.filename().string()), std::string::npos) << loaded.error().message;
    EXPECT_FALSE(readTranscriptHeader(path));
  }
}

TEST_F(Transcript, AFolderThatCannotBeMadeFailsTheAppendAndTheMessageIsWrittenOnceItCanBe) {
  std::ofstream(home.path() / "sessions") << "a file where the folder should be";
  transcriptWriter writer(path, header());
  const Status first = writer.append(makeMessage("user", "one"));
  ASSERT_FALSE(first);
  EXPECT_FALSE(writer.append(makeMessage("assistant", "two")));

  fs::remove(home.path() / "sessions");
  ASSERT_TRUE(writer.append(makeMessage("user", "three")));
  const auto loaded = loadTranscript(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  std::vector<std::string> contents;
  for (const Message& message : loaded->conversation) contents.push_back(message.Content);
  EXPECT_EQ(contents, (std::vector<std::string>{"one", "two", "three"}));
}

}  // namespace
}  // namespace tolvo
