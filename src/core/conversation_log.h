#pragma once
// The conversation of a session: its messages in order. It changes only by
// appending one message or by replacing them all (/clear, a compacted or a
// resumed conversation), so that one observer, such as a transcript, sees
// every change.
#include <cstddef>
#include <vector>

#include "core/message.h"

namespace tolvo {

class conversationLog {
 public:
  // Told of every change, after it happened.
  class observer {
   public:
    virtual ~observer() = default;
    virtual void appended(const Message& message) = 0;
    virtual void replaced(const std::vector<Message>& messages) = 0;
  };

  conversationLog() = default;
  explicit conversationLog(std::vector<Message> messages) : messages_(std::move(messages)) {}
  conversationLog(const conversationLog&) = delete;
  conversationLog& operator=(const conversationLog&) = delete;

  const std::vector<Message>& messages() const { return messages_; }
  std::size_t size() const { return messages_.size(); }
  const Message& operator[](std::size_t index) const { return messages_[index]; }
  const Message& back() const { return messages_.back(); }
  auto begin() const { return messages_.begin(); }
  auto end() const { return messages_.end(); }

  void append(Message message);
  void replace(std::vector<Message> messages);
  // Keeps the first `count` messages (a turn taken back); the observer is
  // told of a replacement.
  void truncate(std::size_t count);

  // The one observer, or none (nullptr). It must outlive the log or be
  // removed first.
  void setObserver(observer* watcher) { observer_ = watcher; }

 private:
  std::vector<Message> messages_;
  observer* observer_ = nullptr;
};

}  // namespace tolvo
