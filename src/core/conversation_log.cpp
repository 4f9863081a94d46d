/*
 * Each change is made to the list first and reported after, so the observer reads the log as it
 * now stands.
 */
#include "core/conversation_log.h"

namespace tolvo {

void conversationLog::append(Message message) {
  messages_.push_back(std::move(message));
  if (observer_) observer_->appended(messages_.back());
}

void conversationLog::replace(std::vector<Message> messages) {
  messages_ = std::move(messages);
  if (observer_) observer_->replaced(messages_);
}

void conversationLog::truncate(std::size_t count) {
  // Nothing would be removed, so the observer hears nothing.
  if (count >= messages_.size()) return;
  messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(count), messages_.end());
  if (observer_) observer_->replaced(messages_);
}

}  // namespace tolvo
