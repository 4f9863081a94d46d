/*
 * Runs the prompt loop: it prints the header, starts the conversation with the system prompt, then
 * reads a line at a time. A line starting with a slash goes to handleCommand, which can end the
 * loop by returning false; other input becomes a user message and runs a turn.
 */
#include "session/interactive.h"

#include "api/models.h"
#include "computer/desktop_choice.h"
#include "core/turn_state.h"
#include "session/console_input.h"
#include "session/prompt_input.h"
#include "session/slash_commands.h"
#include "session/system_prompt.h"
#include "session/turn_loop.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "util/strings.h"

namespace tolvo {

void interactive(Config& settings) {
  Config config = settings;
  const modelChoice choice = resolveModel(config);
  printHeader(config, choice.found, chooseDesktop(sessionStop()).usable());

  std::vector<Message> conversation{makeMessage("system", systemPrompt())};
  for (bool first = true;; first = false) {
    // A stop raised during the last turn must not carry over into the next prompt.
    processTurnState().clearStopFlags();
    if (!first) writeOut("\n");
    const lineResult input = readPrompt(limeText(">") + " ");
    if (input.err) break;

    const std::string text(trimSpace(input.line));
    // An empty line is still sent when images are pending, with a stock request as its text.
    if (text.empty() && processTurnState().pendingImages().empty()) continue;
    if (!text.empty() && text.front() == '/') {
      if (!handleCommand(config, conversation, text)) return;
      continue;
    }
    conversation.push_back(
        makeMessage("user", text.empty() ? "Describe this image." : text, processTurnState().takePendingImages()));
    runTurn(config, conversation, true);
  }
  writeOut("\n");
}

}  // namespace tolvo
