// The conversation changes only by appending or replacing, and its observer
// sees each change once, after it happened.
#include "core/conversation_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvo {
namespace {

// Writes each notification down as text in arrival order, so a single comparison checks kind,
// order and number of calls.
class recordingObserver final : public conversationLog::observer {
 public:
  void appended(const Message& message) override { events.push_back("appended " + message.Content); }
  void replaced(const std::vector<Message>& messages) override {
    events.push_back("replaced " + std::to_string(messages.size()));
  }
  std::vector<std::string> events;
};

TEST(ConversationLog, TheObserverSeesEveryChange) {
  // The opening prompt is given to the constructor before an observer is set, so it causes no
  // event.
  conversationLog log{std::vector<Message>{makeMessage("system", "prompt")}};
  recordingObserver seen;
  log.setObserver(&seen);
  log.append(makeMessage("user", "hello"));
  log.append(makeMessage("assistant", "hi"));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].Content, "hello");
  EXPECT_EQ(log.back().Content, "hi");

  log.truncate(5);  // nothing to take back
  // Cutting from three messages to two is reported as a replacement by what remains, hence
  // "replaced 2". The truncate(5) before it changed nothing and is not reported.
  log.truncate(2);
  EXPECT_EQ(log.back().Content, "hello");
  log.replace({makeMessage("system", "fresh")});
  EXPECT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"appended hello", "appended hi", "replaced 2", "replaced 1"}));

  // A null observer detaches, and later appends still work.
  log.setObserver(nullptr);
  log.append(makeMessage("user", "unseen"));
  EXPECT_EQ(seen.events.size(), 4u);
}

}  // namespace
}  // namespace tolvo
