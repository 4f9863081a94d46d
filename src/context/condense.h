#pragma once
// Condensing the live conversation: the compaction with the service writing
// the summary, and the lines that tell the user what was done.
#include <functional>
#include <optional>
#include <vector>

#include "api/chat_stream.h"
#include "context/compaction.h"
#include "context/context_budget.h"
#include "core/conversation_log.h"
#include "core/message.h"
#include "core/reply_sink.h"
#include "terminal/output_sink.h"

namespace tolvo {

// Where a summary's reply goes: nowhere, it is not shown.
class silentReply final : public replySink {
 public:
  void beginReply() override {}
  void token(std::string_view) override {}
  void endReply() override {}
};

// Sends one request without tools and shows nothing of the reply.
using quietRequest = std::function<chatReply(const std::vector<Message>& request)>;

// Condenses `conversation` towards `goal` (replacing its messages), the summary written by
// the model through `send` (announced by a dim line, since it takes a
// while), and says in one dim line what was condensed and removed. A stop
// during the summary leaves the conversation as it was: the result is then
// none. `budget` forgets the usage that no longer describes the conversation.
std::optional<compactionRecord> condense(conversationLog& conversation, const compactionGoal& goal,
                                         const quietRequest& send, contextBudget& budget, outputSink& out);

}  // namespace tolvo
