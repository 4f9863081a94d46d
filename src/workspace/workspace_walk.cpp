#include "workspace/workspace_walk.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files.h"
#include "util/paths.h"
#include "workspace/ignore_rules.h"

namespace tolvo {
namespace fs = std::filesystem;

namespace {

// Ignore files larger than this are not read: no project writes one.
constexpr std::size_t maxIgnoreFileBytes = 1 << 20;

std::string joined(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

bool inside(const fs::path& place, const fs::path& root) {
  const auto [rootEnd, placeAt] = std::mismatch(root.begin(), root.end(), place.begin(), place.end());
  return rootEnd == root.end();
}

// An ignore file below the working directory, read through the contained
// door like every other file there; empty when there is none.
std::string containedIgnoreFile(const fs::path& workingDir, const std::string& relative) {
  const auto file = platform::readContained(workingDir, pathFromUtf8(relative), maxIgnoreFileBytes, {});
  return file && file->exists ? file->head : std::string();
}

// An ignore file of the repository above the working directory: the rules
// it holds reach down into it, though the walk itself never goes up there.
std::string ignoreFileAbove(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error)) || fs::file_size(path, error) > maxIgnoreFileBytes)
    return {};
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class walker {
 public:
  walker(fs::path workingDir, bool withTimes) : workingDir_(std::move(workingDir)), withTimes_(withTimes) {}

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
      above = joined(above, utf8FromPath(part));
    }
    // ...and on to the start.
    std::string below;
    rules_.add(containedIgnoreFile(workingDir_, ".gitignore"), trimmedBase(prefix_));
    for (const fs::path& part : pathFromUtf8(start)) {
      below = joined(below, utf8FromPath(part));
      rules_.add(containedIgnoreFile(workingDir_, below + "/.gitignore"), prefix_ + below);
    }
  }

  // Fails only when the start cannot be listed; a directory met on the way
  // that cannot be is passed over.
  std::error_code walk(const std::string& dir, std::size_t depth) {
    std::error_code error;
    fs::directory_iterator it(workingDir_ / pathFromUtf8(dir), fs::directory_options::skip_permission_denied, error);
    if (error) return depth == 0 ? error : std::error_code();
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (error) break;
      if (result_.files.size() >= maxWalkedFiles) {
        result_.stoppedAtLimit = true;
        return {};
      }
      const fs::directory_entry& entry = *it;
      const std::string name = utf8FromPath(entry.path().filename());
      if (name == ".git") continue;
      const std::string relative = joined(dir, name);
      const std::string inRepository = prefix_ + relative;
      std::error_code statusError;
      const fs::file_status status = entry.symlink_status(statusError);
      if (statusError) continue;
      if (fs::is_directory(status)) {
        if (depth + 1 >= maxWalkDepth || rules_.excluded(inRepository, true)) continue;
        const std::size_t mark = rules_.mark();
        rules_.add(containedIgnoreFile(workingDir_, relative + "/.gitignore"), inRepository);
        walk(relative, depth + 1);
        rules_.dropTo(mark);
      } else if (fs::is_regular_file(status)) {
        if (!rules_.excluded(inRepository, false)) add(entry, relative);
      } else if (fs::is_symlink(status)) {
        if (!rules_.excluded(inRepository, false) && leadsToFileInside(entry)) add(entry, relative);
      }
    }
    return {};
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

  bool leadsToFileInside(const fs::directory_entry& entry) const {
    std::error_code error;
    if (!fs::is_regular_file(entry.status(error))) return false;
    const fs::path target = fs::canonical(entry.path(), error);
    return !error && inside(target, workingDir_);
  }

  void add(const fs::directory_entry& entry, const std::string& relative) {
    walkedFile file{relative, {}};
    if (withTimes_) {
      std::error_code error;
      file.modified = entry.last_write_time(error);
    }
    result_.files.push_back(std::move(file));
  }

  fs::path workingDir_;
  bool withTimes_;
  std::string prefix_;  // the working directory in the repository, "" or ending in "/"
  ignoreRules rules_;
  walkResult result_;
};

}  // namespace

Result<walkResult> walkWorkspace(const fs::path& workingDir, const fs::path& start, bool withTimes) {
  std::error_code error;
  const fs::path root = fs::canonical(workingDir, error);
  if (error) return fail("could not read the working directory");
  std::string startText = genericUtf8FromPath(start.lexically_normal());
  if (startText == "." || startText == "./") startText.clear();
  while (startText.ends_with('/')) startText.pop_back();

  walker walk(root, withTimes);
  walk.loadRulesDownTo(startText);
  if (const std::error_code listError = walk.walk(startText, 0)) return fail(listError.message());
  return walk.take();
}

}  // namespace tolvo
