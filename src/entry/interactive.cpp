/*
 * Holds a conversation at the terminal: header and notices first, then one line read per round
 * until input fails or a command ends the session. A line that starts with a slash goes to
 * handleCommand; other text is appended to the conversation as a user message, on which takeTurn
 * then works. Images wait in the turn state until the next message takes them.
 */
#include "entry/interactive.h"

#include "api/models.h"
#include "commands/slash_commands.h"
#include "console/prompt_input.h"
#include "session/session_notes.h"
#include "session/system_prompt.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/strings.h"

namespace tolvo {

namespace {

// The project's instruction files the model is given, named under the header.
void printInstructionFiles(const projectContext& place) {
  if (place.files.empty()) return;
  std::string names;
  bool cut = false;
  for (const instructionFile& file : place.files) {
    names += (names.empty() ? "" : " · ") + visibleLine(file.shown);
    // One shortened file is enough for the note, which stands once after all the names.
    cut = cut || file.sent < file.bytes;
  }
  writeOut(dimText("  project instructions: " + names + (cut ? " (cut at 32 KiB together)" : "")) + "\n\n");
}

}  // namespace

void interactive(agentSession& session, const sessionStart& start) {
  Config& config = session.config();
  const modelChoice choice = resolveModel(config);
  printHeader(config, choice.found, session.desktop().usable());
  if (!configPath()) writeOut(goldText("!! ") + grayText(std::string(settingsCannotBeSaved)) + "\n\n");
  for (const std::string& notice : session.sandboxNotices())
    writeOut(goldText("!! ") + grayText(visibleLine(notice)) + "\n\n");
  printInstructionFiles(session.placeContext());
  session.startMcpServers();
  session.window().know(config, choice.contextWindow);

  session.conversation().replace({makeMessage("system", systemPrompt())});
  beginKeeping(session, start);
  turnState& turn = session.turn();
  promptInput prompt(session.console());
  for (bool first = true;; first = false) {
    // Cleared before every read, so that a stop from the last round does not carry over into this
    // one.
    turn.clearStop();
    if (!first) writeOut("\n");
    session.printMcpNotices();
    const lineResult input = prompt.read(limeText(">") + " ");
    if (input.err) break;

    // Trimmed before the slash is looked for: "  /quit" is still a command.
    const std::string text(trimSpace(input.line));
    if (text.empty() && turn.pendingImages().empty()) continue;
    if (!text.empty() && text.front() == '/') {
      // False means the session is over; this way out skips the line feed written after the loop.
      if (!handleCommand(session, text)) return;
      continue;
    }
    appendUserMessage(session.conversation(),
                      makeMessage("user", text.empty() ? "Describe this image." : text, turn.takePendingImages()));
    session.takeTurn();
  }
  writeOut("\n");
}

}  // namespace tolvo
