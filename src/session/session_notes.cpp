/*
 * Keeps a note that stands last and whatever user text follows it in one message. Both functions
 * take the old note off the conversation and append a new message that contains its text, rather
 * than editing in place.
 */
#include "session/session_notes.h"

#include <utility>

namespace tolvo {
namespace {

bool endsWithNote(const conversationLog& conversation) {
  const std::vector<Message>& messages = conversation.messages();
  return !messages.empty() && messages.back().Role == "user" && messages.back().Images.empty() &&
         messages.back().Content.starts_with(noteMark);
}

// The note that stands last, taken out of the conversation; empty when
// there is none.
std::string takeNote(conversationLog& conversation) {
  if (!endsWithNote(conversation)) return "";
  // Copied before truncate removes the message that holds it.
  std::string note = conversation.messages().back().Content;
  conversation.truncate(conversation.size() - 1);
  return note;
}

}  // namespace

void appendNote(conversationLog& conversation, const std::string& text) {
  std::string earlier = takeNote(conversation);
  // The earlier text comes first, so the joined message still begins with noteMark and a third
  // note finds it.
  conversation.append(makeMessage("user", (earlier.empty() ? "" : earlier + "\n") + std::string(noteMark) + text));
}

void appendUserMessage(conversationLog& conversation, Message message) {
  if (std::string note = takeNote(conversation); !note.empty()) message.Content = note + "\n\n" + message.Content;
  conversation.append(std::move(message));
}

}  // namespace tolvo
