#pragma once
// Notes for the model about what the user did outside the conversation (an
// /undo that put files back), so that it does not go on believing its own
// earlier changes stand. A note is a user message of its own, kept in the
// transcript like any other, until the user's next message joins it: two
// user messages never stand in a row, which some servers' chat templates
// refuse.
#include <string>
#include <string_view>

#include "core/conversation_log.h"
#include "core/message.h"

namespace tolvo {

// Every note's text begins so.
inline constexpr std::string_view noteMark = "[note from the program] ";

// Adds the note, joining one that stands last.
void appendNote(conversationLog& conversation, const std::string& text);

// Adds the user's message; a note that stands last goes in front of it, in
// the same message.
void appendUserMessage(conversationLog& conversation, Message message);

}  // namespace tolvo
