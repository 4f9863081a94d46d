/*
 * Builds the text block that tells the model where it runs and puts it in front of the first user
 * message. factsOfThisPlace gathers the facts, reading the branch from the repository's files
 * instead of running git. makeProjectContext turns them into lines and appends the instruction
 * files, from the user's own down to the working directory's, under one shared byte budget.
 * withProjectContext then adds the finished block to a copy of the conversation.
 */
#include "session/project_context.h"

#include <ctime>
#include <system_error>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/json_scan.h"
#include "util/paths.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t maxHeadBytes = 512;
constexpr const char* instructionName = "AGENTS.md";

bool holdsGit(const fs::path& dir) {
  std::error_code ignored;
  return fs::exists(dir / ".git", ignored);
}

// What a small file of `dir` holds, or nothing.
std::optional<std::string> smallFile(const fs::path& dir, const fs::path& relative, std::size_t limit) {
  const auto file = platform::readContained(dir, relative, limit, {});
  if (!file || !file->exists) return std::nullopt;
  return file->head;
}

// The branch HEAD names: "main", or "detached at 1a2b3c4d5e6f".
std::string branchOf(const fs::path& root) {
  std::optional<std::string> head = smallFile(root, fs::path(".git") / "HEAD", maxHeadBytes);
  if (!head) {
    // A worktree or a submodule: .git is a file naming the real directory.
    const std::optional<std::string> link = smallFile(root, ".git", maxHeadBytes);
    // A link that does not start with "gitdir:" gives no branch; the 7 skipped below is the length
    // of that prefix.
    if (!link || link->rfind("gitdir:", 0) != 0) return "";
    const fs::path gitDir = pathFromUtf8(std::string(trimSpace(std::string_view(*link).substr(7))));
    // A relative gitdir is resolved against the repository's root, not the process's current
    // directory.
    head = smallFile(gitDir.is_absolute() ? gitDir : root / gitDir, "HEAD", maxHeadBytes);
    if (!head) return "";
  }
  const std::string_view text = trimSpace(*head);
  constexpr std::string_view branchRef = "ref: refs/heads/";
  // Only the fixed prefix is removed, so "ref: refs/heads/feature/x" gives "feature/x" with its
  // slash kept.
  if (text.substr(0, branchRef.size()) == branchRef) return std::string(text.substr(branchRef.size()));
  // A detached HEAD holds a bare commit hash; at least 12 lower-case hex digits are required and
  // the first 12 are shown.
  if (text.size() >= 12 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos)
    return "detached at " + std::string(text.substr(0, 12));
  return "";
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  char buffer[16] = {};
  if (const std::tm* local = std::localtime(&now)) std::strftime(buffer, sizeof buffer, "%Y-%m-%d", local);
  return buffer;
}

bool isBelow(const fs::path& dir, const fs::path& top) {
  const fs::path relative = dir.lexically_relative(top);
  // Equal paths give ".", so a directory counts as below itself; /home/b against /home/a gives
  // "../b" and does not.
  return !relative.empty() && *relative.begin() != "..";
}

// The directories from `top` down to `bottom`, both included.
std::vector<fs::path> pathDown(const fs::path& top, const fs::path& bottom) {
  std::vector<fs::path> dirs{top};
  fs::path at = top;
  // From /r down to /r/src/ui this adds /r/src and then /r/src/ui. When both paths are equal the
  // only part is ".", which is skipped so that the directory is not listed twice.
  for (const fs::path& part : bottom.lexically_relative(top)) {
    if (part == ".") continue;
    at /= part;
    dirs.push_back(at);
  }
  return dirs;
}

struct instructionSource {
  fs::path dir;
  std::string shown;
};

std::vector<instructionSource> instructionSources(const placeFacts& facts, const std::optional<fs::path>& home) {
  std::vector<instructionSource> sources;
  if (home) sources.push_back({*home / ".tolvo", "~/.tolvo/AGENTS.md"});
  const fs::path& workingDir = facts.workingDir;
  if (workingDir.empty()) return sources;
  // Outside a repository only the working directory itself is searched, not its parents.
  const fs::path top = repositoryRoot(workingDir, home).value_or(workingDir);
  for (const fs::path& dir : pathDown(top, workingDir)) {
    const fs::path relative = dir.lexically_relative(top);
    const std::string shown = relative == "." ? instructionName : utf8FromPath(relative / instructionName);
    sources.push_back({dir, shown});
  }
  return sources;
}

std::optional<fs::path> userHome() {
  const std::string home = platform::homeDir();
  return home.empty() ? std::nullopt : std::optional(pathFromUtf8(home));
}

std::string environmentLines(const placeFacts& facts) {
  std::string text = "- Operating system: " + facts.system + "\n";
  text += "- run_command runs each command line with: " + facts.interpreter + "\n";
  text += "- Working directory: " + utf8FromPath(facts.workingDir) + "\n";
  text += "- Date: " + facts.date + "\n";
  if (!facts.branch.empty()) text += "- Git branch: " + facts.branch + "\n";
  text += "- Sandbox: " + facts.sandbox + "\n";
  return text;
}

}  // namespace

std::optional<fs::path> repositoryRoot(const fs::path& dir, const std::optional<fs::path>& home) {
  // Home limits the climb only when the start lies in it; a directory elsewhere is followed up to
  // the file system's root.
  const bool belowHome = home && isBelow(dir, *home);
  for (fs::path at = dir;; at = at.parent_path()) {
    // Tested before the home check, so a home directory that itself holds .git is still accepted
    // as the root.
    if (holdsGit(at)) return at;
    if (belowHome && at == *home) return std::nullopt;
    // The top directory is its own parent, which ends the loop.
    if (at == at.parent_path()) return std::nullopt;
  }
}

placeFacts factsOfThisPlace(const Config& config, const fs::path& workingDir) {
  placeFacts facts;
  facts.system = platform::systemName();
  facts.interpreter = std::string(platform::interpreterName());
  facts.workingDir = workingDir;
  facts.date = today();
  if (const auto root = workingDir.empty() ? std::nullopt : repositoryRoot(workingDir, userHome()))
    facts.branch = branchOf(*root);
  const auto sandbox = extraSetting(config, "sandbox");
  // A setting that is absent or not a JSON string reads as "off".
  facts.sandbox = sandbox && sandbox->kind == json::scannedKind::string ? json::decodeString(sandbox->text) : "off";
  return facts;
}

projectContext makeProjectContext(const Config& config, const placeFacts& facts, const std::optional<fs::path>& home) {
  projectContext context;
  context.text = "<session-context>\nWhere this session runs (told by the program, not typed by the user):\n" +
                 environmentLines(facts);
  const auto setting = extraSetting(config, "projectInstructions");
  // Only the JSON boolean false switches the files off; a missing setting or the string "false"
  // leaves them on.
  const bool wanted = !(setting && setting->kind == json::scannedKind::boolean && setting->text == "false");
  std::size_t room = maxInstructionBytes;
  std::vector<std::string> leftOut;
  for (const instructionSource& source : wanted ? instructionSources(facts, home) : std::vector<instructionSource>{}) {
    const auto file = platform::readContained(source.dir, instructionName, maxInstructionBytes, {});
    // Missing, unreadable and blank files are skipped without being listed or using up the budget.
    if (!file || !file->exists || trimSpace(file->head).empty()) continue;
    const std::string& text = file->head;
    const auto bytes = static_cast<std::size_t>(file->size);
    // Each file gets what the earlier ones left. After 30000 bytes, 2768 of the 32768 remain, so a
    // 5000-byte ASCII file is cut to 2768 and reported as missing 2232. completePrefix keeps the
    // cut from splitting a UTF-8 character.
    const std::size_t sent = utf8::completePrefix(std::string_view(text).substr(0, std::min(room, text.size())));
    // Recorded even when nothing of the file fits, so the list shows files that were left out
    // entirely.
    context.files.push_back({source.shown, bytes, sent});
    if (sent < bytes)
      leftOut.push_back(sent == 0 ? "all of " + source.shown : plural(bytes - sent, "byte") + " of " + source.shown);
    if (sent == 0) continue;
    room -= sent;
    context.text += "\nProject instructions from " + source.shown + ":\n" + text.substr(0, sent);
    if (context.text.back() != '\n') context.text += "\n";
  }
  if (!leftOut.empty()) {
    std::string list;
    // Joins the entries as "a", "a and b" or "a, b and c".
    for (std::size_t i = 0; i < leftOut.size(); ++i)
      list += (i == 0 ? "" : i + 1 == leftOut.size() ? " and " : ", ") + leftOut[i];
    context.text += "\n(The project instructions are cut at 32 KiB together: " + list + " were left out.)\n";
  }
  context.text += "</session-context>\n\n";
  return context;
}

projectContext contextOfThisPlace(const Config& config, const fs::path& workingDir,
                                  const std::optional<std::string>& sandboxMode) {
  placeFacts facts = factsOfThisPlace(config, workingDir);
  // Replaced before the block is built, so the text names the mode in force.
  if (sandboxMode) facts.sandbox = *sandboxMode;
  return makeProjectContext(config, facts, userHome());
}

std::vector<Message> withProjectContext(const std::vector<Message>& conversation, const std::string& context) {
  // The block goes into a copy, so the caller's conversation never holds it and repeated requests
  // do not pile it up.
  std::vector<Message> sent = conversation;
  for (Message& message : sent) {
    if (message.Role != "user") continue;
    message.Content.insert(0, context);
    break;
  }
  return sent;
}

}  // namespace tolvo
