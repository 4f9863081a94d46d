/*
 * Runs a command against a fresh overlay, reads back what it changed there, and applies that to
 * the project only after approval. The steps share the overlay directories, which must last until
 * the changes are listed and applied and are removed on each way out after they are made. The
 * result starts as the command's own outcome, gains an account of the changes, and can only be
 * turned from success to failure by what happens to them.
 */
#include "workspace/previewed_command.h"

#include "core/config.h"
#include "sandbox/change_apply.h"
#include "sandbox/overlay_changes.h"
#include "util/paths.h"
#include "util/strings.h"
#include "workspace/command_changes.h"
#include "workspace/command_tool.h"

namespace tolvo {
namespace {

// Lines of the account the model gets at most; the rest are counted.
constexpr std::size_t maxAccountLines = 200;

// With 250 lines the first 200 stay and a last one says 50 more, so the list can hold 201 entries.
std::vector<std::string> boundedLines(std::vector<std::string> lines) {
  if (lines.size() <= maxAccountLines) return lines;
  const std::size_t left = lines.size() - maxAccountLines;
  lines.resize(maxAccountLines);
  lines.push_back("… and " + std::to_string(left) + " more");
  return lines;
}

std::string stoppedAccount(const std::vector<std::string>& lines) {
  return "[the work was stopped, so the command's changes were not applied. They were:\n" + joinStrings(lines, "\n") +
         "]";
}

// Asks about the changes and applies them after a yes; the account for the
// model either way.
std::pair<std::string, bool> decide(const std::string& command, const sandbox::overlayChanges& changes,
                                    const sandbox::overlayDirs& dirs, std::int64_t startedAt,
                                    const toolContext& context, const commandView& view) {
  const std::vector<std::string> lines = boundedLines(changeLines(changes));
  // Only refused changes are left here, so there is nothing to ask about; true leaves the
  // command's own outcome as it is.
  if (changes.changes.empty())
    return {"[nothing the command made can be applied:\n" + joinStrings(lines, "\n") + "]", true};
  if (context.stop.requested()) return {stoppedAccount(lines), false};
  listingTexts texts;
  changeListing listing = commandChangeListing(changes, dirs.upper, context.workingDir, texts);
  // A yes to changes the user could not all see says so in its question.
  const char* tail = listing.tooMany.empty() ? " changed?" : " changed, although not all of it was shown?";
  approvalQuestion question{.lead = "Apply what ",
                            .subject = command,
                            .tail = tail,
                            .reference = "the command above",
                            .preview = {},
                            .declines = "command's changes",
                            .scope = approvalScope::action,
                            .listing = std::move(listing),
                            .kind = approvalKind::fileChange};
  if (context.undo) question.note = notUndoable(changes, context.workingDir, *context.undo);
  // A stop can come while the question is open. It is checked again so that the account reports
  // stopped work and not a refusal by the user.
  if (const approvalVerdict verdict = context.approved(question); !verdict) {
    if (context.stop.requested()) return {stoppedAccount(lines), false};
    return {declinedAccount(lines, verdict.reason), false};
  }
  // The name of the directory that holds upper becomes the folder's name, which gives each command
  // its own place below asideDir.
  const std::filesystem::path aside = view.asideDir / dirs.upper.parent_path().filename();
  const sandbox::applyReport report = sandbox::applyOverlayChanges(
      {changes, dirs.upper, context.workingDir, startedAt, context.undo, aside, settingsOutOfReach()});
  // A change that could not be applied makes the whole call a failure, even if others went
  // through.
  return {appliedAccount(report, aside), report.failed.empty()};
}

}  // namespace

toolResult runPreviewedCommand(const std::string& command, std::chrono::seconds limit, const toolContext& context,
                               const commandView& view) {
  const auto dirs = sandbox::makeOverlayDirs(view.viewsDir);
  if (!dirs)
    return toolFailure("could not make the command's view of the project, so it did not run: " + dirs.error().message);
  // Marked before the command starts, as the apply step later takes this time as the start of the
  // view.
  const auto startedAt = sandbox::markViewStart(*dirs);
  if (!startedAt) {
    sandbox::removeOverlayDirs(*dirs);
    return toolFailure(startedAt.error().message + ", so the command did not run");
  }
  // Declared outside the request because its text is read after the run is over.
  commandOutput output;
  platform::processRequest request = commandRequest(command, limit, context, output);
  const confinedRun ran = view.run(request, *dirs);
  // A setup error ends the call before any changes are read or asked about.
  if (!ran.setupError.empty()) {
    sandbox::removeOverlayDirs(*dirs);
    return sandboxSetupFailure(ran.setupError);
  }
  toolResult result = confinedResult(output.text(), ran, limit, context);

  std::string account;
  bool applied = true;
  // Read whatever the command's own outcome was, so the changes of a failed command are offered
  // too. The run has returned, so no process of the command is still writing to the view.
  const auto changes = sandbox::readOverlayChanges(dirs->upper, context.workingDir);
  if (!changes) {
    account = "[its changes could not be read, so none were applied: " + changes.error().message + "]";
    applied = false;
  } else if (changes->changes.empty() && changes->refused.empty()) {
    account = nothingChangedAccount();
  } else {
    std::tie(account, applied) = decide(command, *changes, *dirs, *startedAt, context, view);
  }
  // Not before this point: deciding still reads the changed files from upper.
  sandbox::removeOverlayDirs(*dirs);
  result.text += "\n" + account;
  // Never set to true here: applied changes do not turn a failed command into a success.
  if (!applied) result.ok = false;
  return result;
}

}  // namespace tolvo
