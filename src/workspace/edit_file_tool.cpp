/*
 * Replaces exact text in one existing file and reports which lines changed. The file is read
 * whole, checked for size and for being text, and edited in memory; where approval is needed, the
 * diff is shown and the file is read a second time. What gets written is the text computed before
 * the question, so that second read has to match the first byte for byte. Failures up to that
 * point return before the undo port is told and before anything is written.
 */
#include "workspace/edit_file_tool.h"

#include <algorithm>

#include "core/config.h"
#include "util/paths.h"
#include "util/strings.h"
#include "workspace/file_tools.h"
#include "workspace/output_budget.h"
#include "workspace/text_check.h"
#include "workspace/text_edit.h"
#include "workspace/workspace_path.h"
#include "workspace/write_preview.h"

namespace tolvo {
namespace fs = std::filesystem;

namespace {

// Unchanged lines shown around each change in the result, and changes shown.
constexpr std::size_t resultContext = 3;
// Changes past this number are counted in the summary but not shown.
constexpr std::size_t maxShownChanges = 5;

// The file as it is now, reached only below the working directory.
Result<platform::containedFile> currentFile(const toolContext& context, const workspacePath& path) {
  // The cap is one byte above the limit, so a file of exactly maxEditedBytes is held whole with a
  // byte to spare.
  return platform::readContained(context.workingDir, path.relative, maxEditedBytes + 1, settingsOutOfReach());
}

std::string lineRange(const changedLines& lines) {
  if (lines.first == lines.last) return "line " + std::to_string(lines.first);
  return "lines " + std::to_string(lines.first) + "-" + std::to_string(lines.last);
}

// Which lines changed, and the numbered lines around the first few changes,
// windows that touch joined into one.
std::string editSummary(const std::string& given, const textEdit& edit) {
  // Needs at least one change, as front() and back() are taken unchecked. Line numbers refer to
  // the text after the edit.
  budgetedText text;
  text.append("Edited " + given + ": replaced " + plural(edit.changes.size(), "occurrence") + ", now " +
              lineRange(edit.changes.front()));
  if (edit.changes.size() > 1) text.append(" to " + lineRange(edit.changes.back()));
  text.append(".\n");
  // The last line printed so far; 0 means none, which keeps the gap mark away from the first
  // window.
  std::size_t shownUntil = 0;
  const std::size_t shown = std::min(edit.changes.size(), maxShownChanges);
  for (std::size_t i = 0; i < shown; ++i) {
    std::size_t first = edit.changes[i].first > resultContext ? edit.changes[i].first - resultContext : 1;
    std::size_t last = edit.changes[i].last + resultContext;
    while (i + 1 < shown && edit.changes[i + 1].first <= last + resultContext + 1)
      last = edit.changes[++i].last + resultContext;
    if (first <= shownUntil) first = shownUntil + 1;
    else if (shownUntil > 0) text.append("…\n");
    text.append(numberedPassage(edit.text, first, last));
    shownUntil = last;
  }
  if (edit.changes.size() > shown) text.append("… " + plural(edit.changes.size() - shown, "more change") + "\n");
  return text.result();
}

}  // namespace

toolResult editFileTool(const toolArgs& args, const toolContext& context) {
  const std::string given = stringArg(args, "path");
  const auto path = checkWorkspacePath(given, context.workingDir);
  if (!path) return toolFailure(path.error().message);
  if (path->isWorkingDir) return toolFailure(given + " is the working directory itself, not a file");

  const auto before = currentFile(context, *path);
  if (!before) return toolFailure("could not read " + given + ": " + before.error().message);
  if (!before->exists) return toolFailure(given + " does not exist; to create a file, use write_file");
  // Must come before the comparison of head and size: a larger file is held only in part and would
  // be reported as changing while read.
  if (before->size > maxEditedBytes)
    return toolFailure(given + " is " + sizeLabel(static_cast<std::int64_t>(before->size)) +
                       "; edit_file changes files of up to " + sizeLabel(maxEditedBytes));
  if (before->head.size() != before->size)
    return toolFailure(given + " is being changed while it is read; nothing was written");
  if (!isText(before->head))
    return toolFailure(given +
                       " is not a text file (it holds NUL bytes or invalid UTF-8); edit_file changes text "
                       "files only");

  const std::string oldText = stringArg(args, "old_text");
  const std::string newText = stringArg(args, "new_text");
  auto edit = editText(
      before->head, {oldText, newText, boolArg(args, "replace_all", false), std::string_view(given), maxEditedBytes});
  if (!edit) return toolFailure(edit.error().message);
  // Ends the call before a question is asked about an empty diff.
  if (edit->text == before->head) return toolFailure("old_text and new_text are the same; nothing to change");

  if (context.approve) {
    approvalQuestion question{.lead = "Edit ",
                              .subject = given,
                              .tail = " (" + plural(edit->changes.size(), "change") + ")?",
                              .reference = "the file above",
                              .preview = writePreview(before, edit->text),
                              .declines = "edit",
                              .scope = approvalScope::action,
                              .note = {},
                              .kind = approvalKind::fileChange};
    // Only adds a note; the question is still put and a yes still writes.
    if (context.undo && !context.undo->canUndoWrite(context.workingDir, path->relative))
      question.note = "this write cannot be undone: the file is larger than /undo keeps";
    if (const approvalVerdict verdict = context.approved(question); !verdict) return declinedResult(question, verdict);
    // The diff the user said yes to must still be the change the write makes.
    const auto now = currentFile(context, *path);
    // Compares contents, not timestamps, so a file saved again with the same bytes passes.
    if (!now || !now->exists || now->size != before->size || now->head != before->head)
      return toolFailure(given +
                         " changed on disk after the change was shown; nothing was written. Read it again "
                         "before the next edit.");
  }
  // Placed after the last check that can end the call and before the write, while the file still
  // holds its old content. A declined or outdated edit thus leaves no undo record.
  if (context.undo) context.undo->beforeWrite(context.workingDir, path->relative, edit->text);

  const auto failed = platform::writeContained({
      context.workingDir,
      path->relative,
      edit->text,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
      settingsOutOfReach(),
  });
  if (failed) return toolFailure(writeFailureText(*failed, given, context.workingDir));
  return toolSuccess(editSummary(given, *edit));
}

}  // namespace tolvo
