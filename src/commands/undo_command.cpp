/*
 * Undoes the file writes of the last recorded turn and words the result twice, for the user and
 * for the model. undoLastTurn shows the plan, asks, lets the undo store do the work and prints an
 * outcome for each file. Its list then goes to undoNote, which turns it into a note for the
 * conversation. No file is put back before the user has agreed.
 */
#include "commands/undo_command.h"

#include <string>

#include "terminal/palette.h"
#include "terminal/visible_text.h"
#include "util/strings.h"

namespace tolvo {
namespace {

void line(outputSink& out, const std::string& text) { out.write(text + "\n"); }

std::string outcomeLine(const restoredFile& file) {
  const std::string name = visibleLine(file.relative);
  using outcome = restoredFile::outcome;
  switch (file.what) {
    case outcome::restored: return dimText("  restored ") + whiteText(name);
    case outcome::removed: return dimText("  removed ") + whiteText(name);
    case outcome::alreadyBefore: return dimText("  " + name + " was already as it was before");
    case outcome::changedSince: return goldText("  left " + name + " as it is: " + visibleLine(file.reason));
    // Leaves the switch for the return below, so each path through the function gives a line.
    case outcome::failed: break;
  }
  return redText("  ✗ ") + grayText("could not put back " + name + ": " + visibleLine(file.reason));
}

}  // namespace

std::vector<restoredFile> undoLastTurn(undoStore* store, const approvalPrompt& ask, outputSink& out) {
  // No store and a store without a turn both come out as an empty optional, so one check covers
  // them.
  const auto turn = store ? store->lastTurn() : std::nullopt;
  if (!turn) {
    line(out, dimText("  nothing to undo"));
    return {};
  }
  // Empty when the turn ran no such commands; both branches below test for that before they print
  // the warning.
  const std::string commands = turn->notUndone.empty() ? ""
                                                       : "  commands that turn ran are not undone (" +
                                                             visibleLine(joinStrings(turn->notUndone, ", ")) + ")";
  // With no files to put back there is nothing to ask. The turn is still passed to undo, since
  // otherwise the next /undo would meet it again.
  if (turn->writes.empty()) {
    line(out, dimText("  the last turn wrote no files"));
    if (!commands.empty()) line(out, goldText(commands));
    store->undo(turn->number);  // the next /undo goes further back
    return {};
  }

  line(out, dimText("  /undo puts back what the last turn wrote, newest first:"));
  // Walks the writes backwards to show the newest first. A file with an earlier entry is restored;
  // one without is removed, because the turn created it.
  for (auto it = turn->writes.rbegin(); it != turn->writes.rend(); ++it)
    line(out, dimText(it->hadEntry() ? "    restore " : "    remove ") + whiteText(visibleLine(it->relative)));
  if (!turn->notKept.empty())
    line(out, goldText("  not kept, so not undone: " + visibleLine(joinStrings(turn->notKept, ", "))));
  if (!commands.empty()) line(out, goldText(commands));
  // A refusal returns before the store is touched, so the same turn is offered again by the next
  // /undo.
  if (!ask({.lead = "Undo the writes above?",
            .subject = "",
            .tail = "",
            .reference = "",
            .preview = {},
            .declines = "undo",
            .scope = approvalScope::action}))
    return {};
  std::vector<restoredFile> files = store->undo(turn->number);
  for (const restoredFile& file : files) line(out, outcomeLine(file));
  return files;
}

std::string undoNote(const std::vector<restoredFile>& files) {
  if (files.empty()) return "";
  // Files already in their earlier state go into none of these lists, so the note doesn't name
  // them.
  std::vector<std::string> back, removed, left;
  for (const restoredFile& file : files) {
    using outcome = restoredFile::outcome;
    switch (file.what) {
      case outcome::restored: back.push_back(file.relative); break;
      case outcome::removed: removed.push_back(file.relative); break;
      case outcome::alreadyBefore: break;
      // Both cases mean the file was left alone, so they share one list, and the reason in
      // brackets tells them apart.
      case outcome::changedSince:
      case outcome::failed: left.push_back(file.relative + " (" + file.reason + ")"); break;
    }
  }
  std::string note = "The user ran /undo on the last turn's writes, so those changes no longer stand.";
  if (!back.empty()) note += " Put back as they were before it: " + joinStrings(back, ", ") + ".";
  if (!removed.empty()) note += " Removed, as they did not exist before it: " + joinStrings(removed, ", ") + ".";
  if (!left.empty()) note += " Left as they are: " + joinStrings(left, ", ") + ".";
  return note + " Read a file again before relying on what it holds.";
}

}  // namespace tolvo
