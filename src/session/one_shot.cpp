/*
 * Sends one prompt as a conversation of a single user message, with any pending images, and
 * streams the reply to a printer. The outcome becomes the exit status, and running out of memory
 * is caught at the outer function.
 */
#include "session/one_shot.h"

#include <new>

#include "api/chat_stream.h"
#include "api/models.h"
#include "core/turn_state.h"
#include "terminal/console.h"
#include "terminal/printer.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/cancel.h"

namespace tolvo {
namespace {

int runOneShot(const std::string& prompt, bool quiet, const Config& settings) {
  Config config = settings;
  // The model is looked up only when the settings name none; "auto" is the fallback if that leaves
  // it empty.
  if (config.Model.empty()) resolveModel(config);
  if (config.Model.empty()) config.Model = "auto";

  const std::unique_ptr<printer> reply = newPrinter();
  const std::vector<Message> conversation{makeMessage("user", prompt, processTurnState().takePendingImages())};
  const cancelContext never;
  const chatReply result = streamChat(never, config, conversation, {}, *reply);
  if (result.error) {
    // The reply is ended first, so the error does not run into partly printed text.
    reply->endReply();
    writeErr(visibleLine(result.error->message) + "\n");
    return 1;
  }
  if (!quiet) printUsageLine(result.usage);
  return 0;
}

}  // namespace

int oneShot(const std::string& prompt, bool quiet, const Config& settings) {
  try {
    return runOneShot(prompt, quiet, settings);
  } catch (const std::bad_alloc&) {
    writeErr("not enough memory for the reply\n");
    return 1;
  }
}

}  // namespace tolvo
