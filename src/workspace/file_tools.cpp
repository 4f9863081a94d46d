/*
 * Reads, lists and writes files below the working directory, and holds the failure wording that
 * the edit tool shares. The three tools check the path, refuse the settings folder by name, and
 * then reach the disk through contained calls that are given the same forbidden places again. A
 * read streams the whole file through numberedLines, which counts every line but keeps only the
 * requested ones. A write asks first where approval is set, then tells the undo port, and only
 * then touches the file.
 */
#include "workspace/file_tools.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/config.h"
#include "core/tool_args.h"
#include "platform/files.h"
#include "util/paths.h"
#include "workspace/output_budget.h"
#include "workspace/workspace_path.h"
#include "workspace/write_preview.h"

namespace tolvo {
namespace fs = std::filesystem;

namespace {

// Applied after sorting, so what is shown is the first 300 entries by name.
constexpr std::size_t maxListedEntries = 300;
constexpr std::int64_t defaultLines = 200;
// Both the upper bound and the value used for a count outside the range.
constexpr std::int64_t maxLines = 400;

std::string settingsRefusal(const std::string& given) {
  return given + " is the settings file, which holds the API key; the file tools do not read or write it";
}

std::string settingsFolderRefusal(const std::string& given) {
  return given +
         " is in the settings folder, which holds the API key and the kept conversations; the file tools do not read "
         "or write it";
}

// The refusal by name, before anything is opened: the settings file, or
// anything else of the settings folder.
std::optional<std::string> refusalByName(const workspacePath& path, const std::string& given) {
  // Judged on the resolved path, not on the text the model gave. The settings file is tested ahead
  // of its folder so that it gets its own wording.
  if (isSettingsFile(path.resolved)) return settingsRefusal(given);
  if (isInSettingsFolder(path.resolved)) return settingsFolderRefusal(given);
  return std::nullopt;
}

std::string workingDirRefusal(const std::string& given) {
  return "could not write " + given + ": it names the working directory itself, not a file";
}

// Meant for short numeric formats: snprintf cuts the text at 127 characters. The values pass
// through C varargs, so their types must match the format exactly, hence the casts at the calls.
std::string formatted(const char* format, auto... values) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// Writes the numbered lines from `first` to `last` of a stream as it is
// read, counting all its lines; only the budget's share is kept.
class numberedLines {
 public:
  // Both ends are included and lines count from 1.
  numberedLines(std::int64_t first, std::int64_t last) : first_(first), last_(last) {}

  void feed(std::string_view chunk) {
    while (!chunk.empty()) {
      const std::size_t lineFeed = chunk.find('\n');
      // Without a line feed the length is npos, and substr then takes the rest of the chunk.
      const std::string_view part = chunk.substr(0, lineFeed);
      if (shown()) {
        startLine();
        text_.append(part);
      }
      // The line is still open here; the next chunk or finish() ends it.
      if (lineFeed == std::string_view::npos) return;
      endLine();
      chunk.remove_prefix(lineFeed + 1);
    }
  }

  // Ends the last line (the one after the final line feed, possibly empty).
  std::int64_t finish() {
    // Call once, after the last chunk. The text after the final line feed counts as a line even
    // when empty, so "a\nb\n" has 3 lines and an empty file has 1.
    if (shown()) {
      startLine();
      text_.append("\n");
    }
    return line_;
  }

  budgetedText& text() { return text_; }

 private:
  bool shown() const { return line_ >= first_ && line_ <= last_; }
  void startLine() {
    if (!headerWritten_) text_.append(formatted("%5lld  ", static_cast<long long>(line_)));
    headerWritten_ = true;
  }
  void endLine() {
    if (shown()) {
      startLine();
      text_.append("\n");
    }
    ++line_;
    // Reset for lines outside the range too, so that the first shown line gets its number.
    headerWritten_ = false;
  }

  std::int64_t first_;
  std::int64_t last_;
  // The line being read now, not the number of lines finished; finish() can therefore return it as
  // the total.
  std::int64_t line_ = 1;
  bool headerWritten_ = false;
  budgetedText text_;
};

struct listedEntry {
  std::string name;
  bool directory = false;
  std::uint64_t size = 0;
};

platform::containedPlace containedPlaceOf(const workspacePath& path, const toolContext& context) {
  // Handing over the settings places here makes the refusal hold at opening as well, when a name
  // may lead somewhere other than it did at the check.
  return {context.workingDir, path.relative, settingsOutOfReach()};
}

// A failed read or listing, worded for the model: `doing` ("could not
// read ") names what failed.
std::string containedFailure(const platform::containedError& failed, const std::string& doing, const std::string& given,
                             const toolContext& context) {
  using kind = platform::containedError::kind;
  // Two kinds get the same wording as the checks by name; other failures carry the platform's own
  // reason.
  if (failed.what == kind::outside) return outsideMessage(given, context.workingDir);
  if (failed.what == kind::refused) return settingsFolderRefusal(given);
  return doing + given + ": " + failed.reason;
}

}  // namespace

// Units step by 1024: 1023 gives "1023 B" and 1536 gives "1.5 KB".
std::string sizeLabel(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024 * 1024) return formatted("%.1f KB", static_cast<double>(bytes) / 1024);
  return formatted("%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
}

toolResult readFileTool(const toolArgs& args, const toolContext& context) {
  const std::string given = stringArg(args, "path");
  const auto path = checkWorkspacePath(given, context.workingDir);
  if (!path) return toolFailure(path.error().message);
  if (const auto refused = refusalByName(*path, given)) return toolFailure(*refused);

  // Opened through the one door: the check above is by name, and what the
  // names lead to may change before the file is opened.
  platform::containedReader file;
  if (auto failed = platform::openContained(containedPlaceOf(*path, context), file))
    return toolFailure(containedFailure(*failed, "could not read ", given, context));
  // A read that fails midway fails the whole call, and the lines gathered so far are dropped.
  const auto readFailed = [&](const Error& error) {
    return toolFailure("could not read " + given + ": " + error.message);
  };

  const std::int64_t start = std::max<std::int64_t>(intArg(args, "start", 1), 1);
  std::int64_t count = intArg(args, "lines", defaultLines);
  // An absent count gives 200 lines, but 0 and 1000 both give 400.
  if (count < 1 || count > maxLines) count = maxLines;
  // Tested by subtraction because start + count could overflow for a huge start, which is
  // undefined for signed integers. Ordinarily start 201 with 200 lines ends at 400.
  const std::int64_t last = start > std::numeric_limits<std::int64_t>::max() - count
                                ? std::numeric_limits<std::int64_t>::max()
                                : start + count - 1;

  numberedLines lines(start, last);
  std::vector<char> buffer(1 << 16);
  // Goes on to the end of the file even after the last requested line, because the total is needed
  // for the messages below.
  for (;;) {
    const auto got = file.read(buffer.data(), buffer.size());
    if (!got) return readFailed(got.error());
    if (*got == 0) break;
    lines.feed(std::string_view(buffer.data(), *got));
  }
  const std::int64_t total = lines.finish();

  // Can only be told after the whole file is counted. Starting at the last line itself is still
  // allowed.
  if (total < start) return toolFailure(given + " has " + std::to_string(total) + " lines; start is past the end");
  // With 450 lines and a request for 1 to 200, this reports 250 more and suggests start=201. last
  // + 1 cannot overflow, as total is larger than last.
  if (total > last)
    lines.text().append("… " + std::to_string(total - last) + " more lines (use start=" + std::to_string(last + 1) +
                        ")\n");
  return toolSuccess(lines.text().result());
}

toolResult listFilesTool(const toolArgs& args, const toolContext& context) {
  std::string shown = stringArg(args, "path");
  if (shown.empty()) shown = ".";
  const auto path = checkWorkspacePath(shown, context.workingDir);
  if (!path) return toolFailure(path.error().message);
  if (const auto refused = refusalByName(*path, shown)) return toolFailure(*refused);

  std::vector<platform::containedEntry> entries;
  if (auto failed = platform::listContained(containedPlaceOf(*path, context), entries))
    return toolFailure(containedFailure(*failed, "could not list ", shown, context));
  if (entries.empty()) return toolSuccess(shown + " is empty");

  std::vector<listedEntry> listed;
  listed.reserve(entries.size());
  for (const platform::containedEntry& entry : entries)
    listed.push_back({utf8FromPath(entry.name), entry.what == platform::containedEntry::type::directory, entry.size});
  // Compares bytes, so "B" sorts before "a", and directories are mixed in with files.
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  budgetedText text;
  for (std::size_t i = 0; i < std::min(listed.size(), maxListedEntries); ++i) {
    const listedEntry& entry = listed[i];
    if (entry.directory) text.append(entry.name + "/\n");
    else text.append(entry.name + "  (" + sizeLabel(static_cast<std::int64_t>(entry.size)) + ")\n");
  }
  // Counted from the full listing: 350 entries leave "50 more".
  if (listed.size() > maxListedEntries)
    text.append("… " + std::to_string(listed.size() - maxListedEntries) + " more entries\n");
  return toolSuccess(text.result());
}

toolResult writeFileTool(const toolArgs& args, const toolContext& context) {
  const std::string given = stringArg(args, "path");
  const auto path = checkWorkspacePath(given, context.workingDir);
  if (!path) return toolFailure(path.error().message);
  if (path->isWorkingDir) return toolFailure(workingDirRefusal(given));
  if (const auto refused = refusalByName(*path, given)) return toolFailure(*refused);
  const std::string content = stringArg(args, "content");
  const std::string size = sizeLabel(static_cast<std::int64_t>(content.size()));

  // Without an approval callback the write goes ahead unasked, and the current file is not read
  // for a preview.
  if (context.approve) {
    // The file as it is while the question is open; the preview points into it.
    const auto current =
        platform::readContained(context.workingDir, path->relative, maxComparedBytes, settingsOutOfReach());
    // A failed read of the current file does not end the call; its result goes to writePreview as
    // it is, and the write meets its own errors later.
    approvalQuestion question{.lead = "Write ",
                              .subject = given,
                              .tail = " (" + size + ")?",
                              .reference = "the file above",
                              .preview = writePreview(current, content),
                              .declines = "write",
                              .scope = approvalScope::action,
                              .note = {},
                              .kind = approvalKind::fileChange};
    if (context.undo && !context.undo->canUndoWrite(context.workingDir, path->relative))
      question.note = "this write cannot be undone: the file is larger than /undo keeps";
    if (const approvalVerdict verdict = context.approved(question); !verdict) return declinedResult(question, verdict);
  }
  // Comes after the yes, so a declined write is not recorded, and before the write, while the old
  // content is still in place.
  if (context.undo) context.undo->beforeWrite(context.workingDir, path->relative, content);

  // The path is walked again now: what was checked before the question may
  // have changed while it was open.
  const auto failed = platform::writeContained({
      context.workingDir,
      path->relative,
      content,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
      settingsOutOfReach(),
  });
  if (!failed) return toolSuccess("Wrote " + size + " to " + given + ".");
  return toolFailure(writeFailureText(*failed, given, context.workingDir));
}

// Shared with edit_file, so both tools report the same failure in the same words.
std::string writeFailureText(const platform::containedWriteError& failed, const std::string& given,
                             const fs::path& workingDir) {
  using kind = platform::containedWriteError::kind;
  switch (failed.what) {
    case kind::outside: return outsideMessage(given, workingDir);
    case kind::root: return workingDirRefusal(given);
    case kind::refused: return settingsFolderRefusal(given);
    case kind::directory: return "could not create the directory: " + failed.reason;
    // These two kinds need no wording of their own and fall to the general message with the
    // platform's reason.
    case kind::write:
    case kind::read: break;
  }
  return "could not write " + given + ": " + failed.reason;
}

}  // namespace tolvo
