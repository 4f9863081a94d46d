#pragma once
// Where a streamed reply goes: the streaming chat client announces the reply,
// hands over every text fragment in order and ends it. The reply printer is
// the real sink; tests record.
#include <string_view>

namespace tolvo {

class replySink {
 public:
  virtual ~replySink() = default;
  // The request is on its way and nothing has come back yet (a local model
  // may read a long prompt for a while before it answers).
  virtual void requestSent() {}
  // The service accepted the request; the reply is about to stream.
  virtual void beginReply() = 0;
  // One non-empty fragment of reply text, never splitting a UTF-8 sequence.
  virtual void token(std::string_view text) = 0;
  // One non-empty fragment of the model's thinking before (or between) its
  // text, under the same rule; sinks that show no thinking ignore it.
  virtual void thinking(std::string_view) {}
  // The reply has ended (also after a failed stream); safe to call twice.
  virtual void endReply() = 0;
};

}  // namespace tolvo
