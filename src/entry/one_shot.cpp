/*
 * Answers a single prompt with a streamed reply and returns 0, or 1 on an error. The conversation
 * is its own and starts with the user's message alone, and no tools are offered. It is fitted to
 * the window before sending, and condensed and sent again if the service reports an overflow.
 */
#include "entry/one_shot.h"

#include <new>

#include "api/chat_stream.h"
#include "api/models.h"
#include "context/context_window.h"
#include "terminal/console.h"
#include "terminal/printer.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/cancel.h"

namespace tolvo {
namespace {

int runOneShot(const std::string& prompt, bool quiet, agentSession& session) {
  // A copy: the model chosen below does not reach the session's settings.
  Config config = session.config();
  if (config.Model.empty()) resolveModel(config);
  if (config.Model.empty()) config.Model = "auto";

  const std::unique_ptr<printer> reply = newPrinter();
  conversationLog conversation({makeMessage("user", prompt, session.turn().takePendingImages())});
  const cancelContext never;
  // Condensed as in a session, said on standard error.
  contextWindow window;
  window.know(config);
  // Notes for the user beside the reply, which alone goes to standard output.
  outputSink& notes = standardError();
  // The summary is streamed into a silent sink, so its text does not mix with the reply.
  const quietRequest summarise = [&](const std::vector<Message>& request) {
    silentReply hidden;
    return streamChat(never, config, request, {}, hidden);
  };
  std::size_t turnStart = 0;
  window.fitBeforeSending(conversation, summarise, notes, turnStart);
  chatReply result = streamChat(never, config, conversation.messages(), {}, *reply);
  // Tried again only once: a second overflow gets no further recovery. The first attempt's output
  // is ended before any notes are written.
  if (result.overflow) {
    reply->endReply();
    window.recover(*result.overflow, conversation, summarise, notes, turnStart);
    result = streamChat(never, config, conversation.messages(), {}, *reply);
  }
  if (result.error) {
    reply->endReply();
    writeErr(visibleLine(result.error->message) + "\n");
    return 1;
  }
  if (!quiet) printUsageLine(result.usage);
  return 0;
}

}  // namespace

// Running out of memory becomes a message and status 1 here, so bad_alloc does not reach the
// caller.
int oneShot(const std::string& prompt, bool quiet, agentSession& session) {
  try {
    return runOneShot(prompt, quiet, session);
  } catch (const std::bad_alloc&) {
    writeErr("not enough memory for the reply\n");
    return 1;
  }
}

}  // namespace tolvo
