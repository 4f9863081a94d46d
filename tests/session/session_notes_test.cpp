/*
 * Checks how notes from the program and text typed by the user are merged at the end of a
 * conversation log. appendNote adds a marked message or extends the note already standing last;
 * appendUserMessage then joins the typed text to it after a blank line, so the log does not grow.
 * A counting observer is attached to show that the log reports these changes.
 */
#include "session/session_notes.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

// Counts what the observer of the log is told.
class countingObserver final : public conversationLog::observer {
 public:
  void appended(const Message&) override { ++appends; }
  void replaced(const std::vector<Message>&) override { ++replacements; }
  int appends = 0, replacements = 0;
};

TEST(SessionNotes, ANoteJoinsTheNextUserMessageSoNoTwoUserMessagesStandInARow) {
  conversationLog conversation({makeMessage("system", "p"), makeMessage("user", "u"), makeMessage("assistant", "a")});
  countingObserver seen;
  conversation.setObserver(&seen);
  appendNote(conversation, "first");
  ASSERT_EQ(conversation.size(), 4u);
  EXPECT_EQ(conversation.messages().back().Content, "[note from the program] first");
  appendNote(conversation, "second");
  ASSERT_EQ(conversation.size(), 4u) << "notes join one another";
  EXPECT_EQ(conversation.messages().back().Content, "[note from the program] first\n[note from the program] second");

  appendUserMessage(conversation, makeMessage("user", "next"));
  ASSERT_EQ(conversation.size(), 4u);
  EXPECT_EQ(conversation.messages().back().Content,
            "[note from the program] first\n[note from the program] second\n\nnext");
  conversation.setObserver(nullptr);
  EXPECT_GT(seen.appends, 0);
}

TEST(SessionNotes, AUserMessageWithoutANoteBeforeItIsAppendedAsItIs) {
  // None of these endings may take in the new text: an assistant's reply, ordinary user text, and
  // a user message that begins like a note but carries an image.
  for (const Message& last : {makeMessage("assistant", "a"), makeMessage("user", "typed earlier"),
                              makeMessage("user", "[note from the program] x", {"data:image/png;base64,AA=="})}) {
    conversationLog conversation({makeMessage("system", "p"), last});
    appendUserMessage(conversation, makeMessage("user", "next"));
    ASSERT_EQ(conversation.size(), 3u) << last.Content;
    EXPECT_EQ(conversation.messages().back().Content, "next");
  }
}

}  // namespace
}  // namespace tolvo
