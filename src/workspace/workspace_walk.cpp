#include "workspace/workspace_walk.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/config.h"
#include "platform/files.h"
#include "util/paths.h"
#include "workspace/ignore_rules.h"

namespace tolvo {
namespace fs = std::filesystem;

namespace {

// Ignore files larger than this are not read at all (no project writes
// one): read up to a cut, their last rule would be a piece of a line.
constexpr std::size_t maxIgnoreFileBytes = 1 << 20;

std::string joinedPath(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// An ignore file below the working directory, read through the contained
// door like every other file there; empty when there is none.
std::string containedIgnoreFile(const fs::path& workingDir, const std::string& relative) {
  const auto file = platform::readContained(workingDir, pathFromUtf8(relative), maxIgnoreFileBytes, {});
  return file && file->exists && file->size <= maxIgnoreFileBytes ? file->head : std::string();
}

// The ignore file of a directory the walk entered; empty when there is none.
std::string ignoreFileIn(const platform::containedDirectory& dir) {
  platform::containedReader file;
  std::string text;
  if (dir.openFile(".gitignore", file) || file.size() > maxIgnoreFileBytes || !file.readHead(maxIgnoreFileBytes, text))
    return {};
  return text;
}

// An ignore file of the repository above the working directory: the rules
// it holds reach down into it, though the walk itself never goes up there.
// Opened as the contained door opens a file in its own directory: a regular
// file only, without waiting (a pipe swapped in would hold the walk) and
// through no link.
std::string ignoreFileAbove(const fs::path& path) {
  return containedIgnoreFile(path.parent_path(), utf8FromPath(path.filename()));
}

class walker {
 public:
  walker(fs::path workingDir, bool withTimes, const cancelContext& stop)
      : workingDir_(std::move(workingDir)), withTimes_(withTimes), stop_(stop) {}

  // The repository's rules that apply above and at `start` (relative to
  // the working directory, "" for itself).
  void loadRulesDownTo(const std::string& start) {
    fs::path top = workingDir_;
    std::error_code error;
    while (!fs::exists(fs::symlink_status(top / ".git", error)) && top.has_relative_path()) top = top.parent_path();
    if (!fs::exists(fs::symlink_status(top / ".git", error))) top = workingDir_;
    prefix_ = genericUtf8FromPath(workingDir_.lexically_relative(top));
    if (prefix_ == ".") prefix_.clear();
    if (!prefix_.empty()) prefix_ += '/';

    if (fs::is_directory(fs::symlink_status(top / ".git", error))) {
      const fs::path exclude = top / ".git" / "info" / "exclude";
      if (top == workingDir_) rules_.add(containedIgnoreFile(workingDir_, ".git/info/exclude"), "");
      else rules_.add(ignoreFileAbove(exclude), "");
    }
    // From the top of the repository down to the working directory...
    std::string above;
    for (const fs::path& part : workingDir_.lexically_relative(top)) {
      if (part == ".") break;
      rules_.add(ignoreFileAbove(top / pathFromUtf8(above) / ".gitignore"), trimmedBase(above));
      above = joinedPath(above, utf8FromPath(part));
    }
    // ...and on to the start.
    std::string below;
    rules_.add(containedIgnoreFile(workingDir_, ".gitignore"), trimmedBase(prefix_));
    for (const fs::path& part : pathFromUtf8(start)) {
      below = joinedPath(below, utf8FromPath(part));
      rules_.add(containedIgnoreFile(workingDir_, below + "/.gitignore"), prefix_ + below);
    }
  }

  // Fails only when the start cannot be listed; a directory met on the way
  // that cannot be is passed over.
  std::optional<platform::containedError> walk(const platform::containedDirectory& dir, const std::string& relative,
                                               std::size_t depth) {
    using type = platform::containedEntry::type;
    std::vector<platform::containedEntry> entries;
    if (auto failed = dir.list(entries)) return depth == 0 ? failed : std::nullopt;
    for (const platform::containedEntry& entry : entries) {
      if (result_.stopped || stop_.cancelled()) {
        result_.stopped = true;
        return std::nullopt;
      }
      if (result_.files.size() >= maxWalkedFiles) {
        result_.stoppedAtLimit = true;
        return std::nullopt;
      }
      const std::string name = utf8FromPath(entry.name);
      if (name == ".git") continue;
      const std::string path = joinedPath(relative, name);
      const std::string inRepository = prefix_ + path;
      if (entry.what == type::directory) {
        if (depth + 1 >= maxWalkDepth || rules_.excluded(inRepository, true)) continue;
        platform::containedDirectory below;
        if (dir.openDirectory(entry.name, below)) continue;
        const std::size_t mark = rules_.mark();
        rules_.add(ignoreFileIn(below), inRepository);
        walk(below, path, depth + 1);
        rules_.dropTo(mark);
      } else if (entry.what == type::file || entry.what == type::link) {
        if (rules_.excluded(inRepository, false)) continue;
        // The door opens a link only when it leads to a regular file inside.
        platform::containedReader target;
        if (entry.what == type::link && dir.openFile(entry.name, target)) continue;
        add(path);
      }
    }
    return std::nullopt;
  }

  walkResult take() {
    std::sort(result_.files.begin(), result_.files.end(),
              [](const walkedFile& a, const walkedFile& b) { return a.path < b.path; });
    return std::move(result_);
  }

 private:
  static std::string trimmedBase(const std::string& base) {
    return base.ends_with('/') ? base.substr(0, base.size() - 1) : base;
  }

  void add(const std::string& relative) {
    walkedFile file{relative, {}};
    if (withTimes_) {
      std::error_code error;
      file.modified = fs::last_write_time(workingDir_ / pathFromUtf8(relative), error);
    }
    result_.files.push_back(std::move(file));
  }

  fs::path workingDir_;
  bool withTimes_;
  const cancelContext& stop_;
  std::string prefix_;  // the working directory in the repository, "" or ending in "/"
  ignoreRules rules_;
  walkResult result_;
};

}  // namespace

Result<walkResult> walkWorkspace(const fs::path& workingDir, const fs::path& start, bool withTimes,
                                 const cancelContext& stop) {
  std::error_code error;
  const fs::path root = fs::canonical(workingDir, error);
  if (error) return fail("could not read the working directory");
  std::string startText = genericUtf8FromPath(start.lexically_normal());
  if (startText == "." || startText == "./") startText.clear();
  while (startText.ends_with('/')) startText.pop_back();

  walker walk(root, withTimes, stop);
  walk.loadRulesDownTo(startText);
  platform::containedDirectory top;
  auto failed = platform::openContainedDirectory({root, pathFromUtf8(startText), settingsOutOfReach()}, top);
  if (!failed) failed = walk.walk(top, startText, 0);
  if (failed && failed->what == platform::containedError::kind::refused)
    return fail("it is in the settings folder, which the tools do not read");
  if (failed) return fail(failed->reason.empty() ? "it leads outside the working directory" : failed->reason);
  return walk.take();
}

}  // namespace tolvo
