/*
 * Runs the slash commands of a session: handleCommand splits the line, looks its first word up in
 * the table from commands() and calls that row's function with the session and the rest of the
 * line. The handlers keep no state of their own; they work on the configuration, conversation,
 * pending images and services reached through agentSession. Most setting changes go through
 * keepQuietly, and several handlers then print the value as the configuration now holds it. A row
 * without a function ends the session, the one case in which handleCommand returns false.
 */
#include "commands/slash_commands.h"

#include <chrono>

#include "api/service_requests.h"
#include "build_config.h"
#include "commands/context_commands.h"
#include "commands/permissions_command.h"
#include "commands/sandbox_command.h"
#include "commands/setup.h"
#include "commands/undo_command.h"
#include "core/show_thinking_setting.h"
#include "images/attachment_loader.h"
#include "session/session_notes.h"
#include "session/session_start.h"
#include "session/system_prompt.h"
#include "terminal/console.h"
#include "terminal/output_sink.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/cancel.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// The refusal in imageCommand spells this number out in its text, so the two have to change
// together.
constexpr std::size_t maxPendingImages = 4;

// Removes every slash at the end, not just one: "/v1//" becomes "/v1". runSetup trims the base URL
// it asks for in the same way.
std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

void keepQuietly(Config& config, const settingChange& change) {
  // Only /key reports a failed save; for the others the change holds for
  // the running session.
  [[maybe_unused]] const Status ignored = keepSetting(config, change);
}

// "on"/"yes" switch on, "off"/"no" off, anything else toggles.
bool switchValue(bool current, std::string_view argument) {
  // Lower-casing lets "ON" count as "on". An empty argument matches neither pair and reaches the
  // last line, so a bare "/tools" flips the setting.
  const std::string word = toLower(argument);
  if (word == "on" || word == "yes") return true;
  if (word == "off" || word == "no") return false;
  return !current;
}

// One "label value" row of the /usage table.
void usageRow(std::string_view label, std::string_view value) {
  // The longest label, "left this week", has 14 characters, so a width of 15 keeps the values in
  // one column.
  writeLine("  " + grayText(utf8::padRight(label, 15)) + " " + whiteText(value));
}

// With an id, stores it as the model without checking it against the service's list; without one,
// fetches that list and marks the current model.
void modelCommand(agentSession& live, const std::string& id) {
  Config& config = live.config();
  if (!id.empty()) {
    keepQuietly(config, textSetting("model", id));
    writeLine(dimText("  model → ") + whiteText(visibleLine(id)));
    return;
  }
  // The time limit keeps the prompt from hanging on a service that doesn't answer; a failed fetch
  // prints its error and no list.
  const auto models = fetchModels(cancelContext().withTimeout(12s), config);
  if (!models) {
    printError(models.error());
    return;
  }
  writeLine("");
  for (const std::string& model : *models) {
    // The marker needs an exact match, so a configured model that the service doesn't list leaves
    // the list without a "current" row.
    if (model == config.Model) writeLine(limeText("  ▸ ") + whiteText(visibleLine(model)) + grayText("  current"));
    else writeLine(grayText("  · ") + softText(visibleLine(model)));
  }
  writeLine("");
}

void effortCommand(agentSession& live, const std::string& argument) {
  Config& config = live.config();
  // The level is stored in lower case, so "/effort HIGH" saves "high".
  const std::string level = toLower(argument);
  if (level == "low" || level == "medium" || level == "high") {
    config.Effort = level;
  } else if (level.empty() || level == "none" || level == "off") {
    // An empty level stands for the provider's own default, and that is how the row below words
    // it. A bare "/effort" ends up here too, so it resets the level and doesn't merely show it.
    config.Effort.clear();
  } else {
    writeLine(goldText("  effort must be low, medium, high or none"));
  }
  keepQuietly(config, textSetting("effort", config.Effort));
  writeLine(dimText("  effort → ") + whiteText(config.Effort.empty() ? "provider default" : config.Effort));
}

// Asks the service anew on each call, so the figures aren't a local count. The unnamed argument is
// there because all rows of the command table share one signature.
void usageCommand(agentSession& live, const std::string&) {
  const auto usage = fetchUsage(cancelContext().withTimeout(10s), live.config());
  if (!usage) {
    printError(usage.error());
    return;
  }
  const usageResponse& u = *usage;
  writeLine("");
  usageRow("today", commas(u.Today) + " / " + commas(u.DailyLimit));
  usageRow("left today", commas(u.DailyLeft));
  usageRow("this week", commas(u.DailyLimit) + " daily · " + commas(u.WeeklyLimit) + " weekly");
  usageRow("left this week", commas(u.WeeklyLeft));
  usageRow("bonus pot", commas(u.Bonus));
  usageRow("available now", commas(u.TotalLeft));
  writeLine("");
}

void toolsCommand(agentSession& live, const std::string& argument) {
  // The new value is worked out from the current one before it is stored; the row below then reads
  // the configuration again.
  keepQuietly(live.config(), switchSetting("tools", switchValue(live.config().Tools, argument)));
  writeLine(dimText("  tools → ") + whiteText(live.config().Tools ? "on" : "off"));
}

void thinkingCommand(agentSession& live, const std::string& argument) {
  // The current value comes from showThinking and not from a field of the configuration, so a
  // toggle starts from the state that function reports.
  const bool show = switchValue(showThinking(live.config()), argument);
  keepQuietly(live.config(), switchSetting(std::string(showThinkingSetting), show));
  writeLine(dimText("  thinking → ") +
            whiteText(show ? "on — shown as the model thinks, then one line" : "off — one line"));
}

void computerCommand(agentSession& live, const std::string& argument) {
  // Has to be read before the setting is changed, because the comparison below decides whether the
  // desktop is probed again.
  const bool was = live.config().Computer;
  keepQuietly(live.config(), switchSetting("computer", switchValue(was, argument)));
  writeLine(dimText("  computer use → ") +
            whiteText(live.config().Computer ? "on — screenshot, click, type, keys" : "off"));
  // A desktop that came (or went) since the last probe counts from here on.
  if (live.config().Computer != was) live.reprobeDesktop();
  if (!live.config().Computer) return;
  // Read after the new probe, so the warning speaks of the desktop as it is now. "/computer on"
  // while it is already on makes no new probe and judges by the earlier one.
  if (const desktopChoice& desktop = live.desktop(); !desktop.usable())
    writeLine(goldText("  computer tools are not available on this machine: " + desktop.missing));
}

// Loads one image and queues its data URL in the turn state for the next message. Each refusal
// returns before anything is queued.
void imageCommand(agentSession& live, const std::string& path) {
  if (path.empty()) {
    writeLine(goldText("  /image PATH — PNG, JPEG, WebP or GIF, up to 10 MB"));
    return;
  }
  turnState& state = live.turn();
  // Checked before the file is loaded, so a full queue costs no reading or decoding. With 4 images
  // pending, a fifth is refused.
  if (state.pendingImages().size() >= maxPendingImages) {
    writeLine(goldText("  at most 4 images per message"));
    return;
  }
  const auto attachment = loadImageAttachmentCrop(path, {});
  if (!attachment) {
    printError(attachment.error());
    return;
  }
  state.addPendingImage(attachment->DataURL);
  // Rounds up to whole kilobytes: 1024 bytes give 2047 / 1024 = 1, and 1025 bytes give 2048 / 1024
  // = 2, so a small image never shows as 0 KB.
  const std::size_t kilobytes = (attachment->EncodedBytes + 1023) / 1024;
  writeLine(dimText("  image attached → ") +
            whiteText(std::to_string(attachment->Width) + "×" + std::to_string(attachment->Height) + " · " +
                      std::to_string(kilobytes) + " KB"));
}

void clearCommand(agentSession& live, const std::string&) {
  // The conversation isn't left empty: it starts over with a newly built system prompt as its only
  // message. The window's usage figures and the pending images belonged to the old conversation
  // and go with it, while the settings stay.
  live.conversation().replace({makeMessage("system", systemPrompt())});
  live.window().forgetUsage();
  live.turn().clearPendingImages();
  writeLine(dimText("  conversation cleared"));
}

void keyCommand(agentSession& live, const std::string& key) {
  if (key.empty()) {
    writeLine(goldText(std::string("  /key ") + build::keyPrefix + "…"));
    return;
  }
  // A key that can't be saved would be gone in the next session, so the failure is reported here
  // and "key saved" is left out. The key itself is never printed back.
  if (const Status saved = keepSetting(live.config(), textSetting("api_key", key)); !saved) {
    writeLine(redText("  ✗ ") + grayText("Could not save the config: " + visibleLine(saved.error().message)));
    return;
  }
  writeLine(dimText("  key saved"));
}

void baseCommand(agentSession& live, const std::string& url) {
  if (url.empty()) {
    writeLine(goldText("  /base https://…/v1"));
    return;
  }
  // The row below prints the stored URL, so the user sees it without the slashes that were cut
  // off.
  keepQuietly(live.config(), textSetting("base_url", withoutTrailingSlashes(url)));
  writeLine(dimText("  base → ") + whiteText(visibleLine(live.config().BaseURL)));
}

void setupCommand(agentSession& live, const std::string&) { runSetup(live.config(), live.console()); }

void resumeCommand(agentSession& live, const std::string&) { resumeChosen(live); }

void undoCommand(agentSession& live, const std::string&) {
  // The confirmation is handed in as a function, so undoLastTurn can show its plan first and ask
  // afterwards. The store pointer may be null, which undoLastTurn treats as nothing to undo.
  const std::vector<restoredFile> files = undoLastTurn(
      live.keeper().undo(), [&live](const approvalQuestion& question) { return live.console().confirm(question); },
      standardOutput());
  // The model still has its own writes in the conversation, so it is told which of them were taken
  // back. When nothing was undone the note is empty and the conversation stays untouched.
  if (const std::string note = undoNote(files); !note.empty()) appendNote(live.conversation(), note);
}

// Fits compactCommand to the signature of the command table by picking what it needs out of the
// session. The other functions ending in Row do the same for theirs.
void compactCommandRow(agentSession& live, const std::string& focus) {
  compactCommand(live.config(), live.conversation(), live.window(), focus, standardOutput());
}

void contextCommandRow(agentSession& live, const std::string&) {
  const std::vector<json::Value> tools = live.services().toolsFor(live.config());
  contextCommand(live.conversation().messages(), {live.placeContext(), tools}, live.window(), standardOutput());
}

void permissionsCommandRow(agentSession& live, const std::string&) {
  // Without a known configuration path, a plain phrase fills the place of the file name.
  permissionsCommand(live.gate(), configPath().value_or("the settings file"), standardOutput());
}

std::string_view stateText(mcp::serverState state) {
  switch (state) {
    case mcp::serverState::starting: return "starting";
    case mcp::serverState::ready: return "ready";
    case mcp::serverState::failed: break;
  }
  return "failed";
}

// /mcp lists the servers with their tools; /mcp restart NAME starts one again.
void mcpCommand(agentSession& live, const std::string& argument) {
  const std::vector<std::string_view> words = splitFields(argument);
  // Only "restart" is taken as a subcommand; with any other word the argument is ignored and the
  // servers are listed.
  if (!words.empty() && toLower(words.front()) == "restart") {
    const std::string name = words.size() > 1 ? std::string(argument.substr(argument.find(words[1]))) : "";
    if (name.empty()) return writeLine(goldText("  /mcp restart NAME"));
    if (Status restarted = live.mcpServers().restart(name); !restarted) return printError(restarted.error());
    // Says "restarting" because an accepted request doesn't yet mean a ready server; a later /mcp
    // shows the state it reached.
    return writeLine(dimText("  restarting ") + whiteText(visibleLine(name)));
  }
  const auto servers = live.mcpServers().statuses();
  writeLine("");
  if (servers.empty())
    writeLine(grayText("  no MCP servers — add them as \"mcpServers\" in ") +
              whiteText(configPath().value_or("the settings file")));
  for (const mcp::serverStatus& server : servers) {
    std::string head = "  " + whiteText(visibleLine(server.name)) + grayText("  " + server.transport + "  ");
    head += server.state == mcp::serverState::ready      ? limeText("ready")
            : server.state == mcp::serverState::starting ? goldText("starting")
                                                         : goldText(std::string(stateText(server.state)));
    if (!server.reason.empty()) head += grayText(": ") + softText(visibleLine(server.reason));
    writeLine(head);
    for (const auto& tool : server.tools) {
      // A tool without a fault is listed under the name it is offered by. One with a fault is
      // listed under its own name, with the reason it was left out.
      if (tool.fault.empty()) writeLine(grayText("    · ") + softText(visibleLine(tool.offeredName)));
      else
        writeLine(grayText("    × ") + softText(visibleLine(tool.name)) +
                  grayText(" left out: " + visibleLine(tool.fault)));
    }
    // Shown only when something was skipped, so a server without trouble gets no extra row.
    if (server.skippedMessages > 0)
      writeLine(grayText("    " + std::to_string(server.skippedMessages) + " message(s) from it skipped"));
  }
  writeLine("");
}

// Declared ahead because the table below points to helpCommand, while helpCommand itself walks the
// table.
void helpCommand(agentSession&, const std::string&);

// One row of the command table. The views don't own their text, so they must point at strings that
// outlive the table, as the literals below do. Names have to be lower case because handleCommand
// compares them with a lower-cased word.
struct command {
  std::vector<std::string_view> names;  // lower case, as typed
  std::string_view usage;               // as /help lists it; empty: not listed
  std::string_view description;
  void (*run)(agentSession& live, const std::string& argument);  // none: the session ends
};

// In the order /help lists them.
const std::vector<command>& commands() {
  // Built on the first call and shared by handleCommand and helpCommand, so a new row works and is
  // listed without further changes. The first matching name wins, so a name must not appear in two
  // rows.
  static const std::vector<command> table{
      {{"/model", "/models"}, "/model [id]", "pick a model, or list the ones available", modelCommand},
      {{"/effort"}, "/effort [level]", "low · medium · high · none", effortCommand},
      {{"/usage", "/tokens"}, "/usage", "exact tokens left, today and this week", usageCommand},
      {{"/tools"}, "/tools [on|off]", "file and shell tools", toolsCommand},
      {{"/computer"}, "/computer [on|off]", "screenshot, click, type and press keys", computerCommand},
      {{"/image"}, "/image <path>", "attach an image to your next message", imageCommand},
      {{"/clear"}, "/clear", "forget this conversation", clearCommand},
      {{"/key"}, "/key <key>", "save a different API key", keyCommand},
      {{"/base"}, "/base <url>", "point at another Tolvo", baseCommand},
      {{"/setup"}, "/setup", "guided setup", setupCommand},
      {{"/exit", "/quit", "/q"}, "/exit", "leave", nullptr},
      {{"/undo"}, "/undo", "put back the files the last turn wrote", undoCommand},
      {{"/resume"}, "/resume", "go on with an earlier session of this directory", resumeCommand},
      {{"/compact"}, "/compact [focus]", "condense the conversation, keeping the latest exchanges", compactCommandRow},
      {{"/context"}, "/context", "what the conversation is made of, in tokens", contextCommandRow},
      {{"/mcp"}, "/mcp", "MCP servers and their tools · /mcp restart NAME", mcpCommand},
      {{"/thinking"}, "/thinking [on|off]", "show the model's thinking as it streams", thinkingCommand},
      {{"/sandbox"}, "/sandbox [mode]", "off · ask · auto · preview: how commands are confined", sandboxCommand},
      {{"/permissions"}, "/permissions", "the rules and the answers that hold for this session", permissionsCommandRow},
      {{"/help", "/?"}, "", "", helpCommand},
  };
  return table;
}

void helpCommand(agentSession&, const std::string&) {
  writeLine("");
  // The widest entries, such as "/computer [on|off]", have exactly 18 characters; a longer usage
  // text would push its description out of the column.
  for (const command& row : commands())
    if (!row.usage.empty()) writeLine("  " + limeText(utf8::padRight(row.usage, 18)) + " " + grayText(row.description));
  writeLine("");
  writeLine(grayText("  Enter sends. Ctrl+C stops a reply without leaving the session."));
  writeLine("");
}

}  // namespace

commandLine splitCommand(std::string_view text) {
  commandLine parsed;
  const std::vector<std::string_view> fields = splitFields(text);
  // A blank line gives an empty word and an empty argument.
  if (fields.empty()) return parsed;
  parsed.word = toLower(fields.front());
  for (std::size_t i = 1; i < fields.size(); ++i) {
    // The blank goes before every field but the first of the argument: "/Image  My   Pic.png"
    // gives the word "/image" and the argument "My Pic.png".
    if (i > 1) parsed.argument.push_back(' ');
    parsed.argument.append(fields[i]);
  }
  return parsed;
}

// Names are matched whole, with no prefixes: "/mod" doesn't find "/model". An unknown command is
// reported and still returns true, so a typing mistake doesn't end the session.
bool handleCommand(agentSession& live, std::string_view text) {
  const commandLine parsed = splitCommand(text);
  for (const command& row : commands()) {
    for (std::string_view name : row.names) {
      if (name != parsed.word) continue;
      // Only the /exit row has no function; false tells the caller to stop.
      if (!row.run) return false;
      row.run(live, parsed.argument);
      return true;
    }
  }
  writeLine(goldText("  unknown command ") + whiteText(visibleLine(parsed.word)) + grayText(" · /help"));
  return true;
}

}  // namespace tolvo
