/*
 * Walks a path down from a root directory, one entry at a time, comparing final paths taken from
 * open handles rather than the spelling it was given. start must come first, since it sets the
 * root path that later checks use; step then enters directories, and finish settles the target's
 * directory and name. The handles gathered on the way stay in one list. isRefused and stillInPlace
 * read what finish stored, so they belong after it.
 */
#include "platform/beneath_win.h"

#include "platform/spawn_win.h"

namespace tolvo::platform {
namespace fs = std::filesystem;

namespace {

using kind = containedError::kind;

// Listing access is what share modes count; with it held and deletion not
// shared, nobody can rename or remove the directory meanwhile.
constexpr DWORD pinAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
// Times a missing directory is made and opened again before giving up.
constexpr int maxMakes = 8;

containedError failure(kind what, DWORD error = 0) {
  return {what, error ? systemErrorText(error) : "", static_cast<int>(error)};
}

HANDLE openStep(const std::wstring& path, bool throughLinks, DWORD access) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (throughLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

DWORD attributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool samePath(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                      static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The character after the root's length must be a separator, or a sibling would pass: with the
// root "\\?\C:\data" (11 characters), "\\?\C:\data\x" has a separator at index 11, but
// "\\?\C:\database" has a "b" there. An empty path, which a failed finalPathOf gives, counts as
// outside.
bool isBelowOrAt(const std::wstring& path, const std::wstring& root) {
  if (path.empty() || root.empty()) return false;
  return samePath(path, root) || (path.size() > root.size() && path[root.size()] == L'\\' &&
                                  samePath(std::wstring_view(path).substr(0, root.size()), root));
}

std::wstring parentOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L'\\');
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::wstring nameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::wstring finalPathOf(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, terminator included. A path of 300 characters first gives 301 against 260, then 300
    // against 302.
    if (length < buffer.size()) {
      // A drive's root comes back as "\\?\C:\"; it must lose its last separator because
      // isBelowOrAt looks for one right after the root's text.
      buffer.resize(length);
      while (!buffer.empty() && buffer.back() == L'\\') buffer.pop_back();
      return buffer;
    }
    buffer.resize(length + 1);
  }
}

std::optional<containedError> containedWalk::start(const fs::path& root, bool createDirectories) {
  create_ = createDirectories;
  // The root itself may be a link: it is followed, and the place it leads to becomes the boundary.
  // It must exist already, since only step makes directories.
  ownedHandle handle(openStep(root.wstring(), true, pinAccess));
  if (!handle.open()) return failure(kind::directory, GetLastError());
  root_ = finalPathOf(handle.get());
  if (root_.empty()) return failure(kind::directory, GetLastError());
  current_ = root_;
  held_.push_back({std::move(handle), root_});
  return std::nullopt;
}

std::optional<containedError> containedWalk::step(const std::wstring& name) {
  if (name == L".") return std::nullopt;
  if (name == L"..") {
    // current_ has its links resolved, so this is the real directory's parent: after a link that
    // led to "b\c" below the root, ".." stands in "b".
    current_ = parentOf(current_);
    if (!isBelowOrAt(current_, root_)) return failure(kind::outside);
    return std::nullopt;
  }
  const std::wstring path = current_ + L"\\" + name;
  for (int makes = 0;; ++makes) {
    beforeContainedStep(name);
    ownedHandle entry(openStep(path, false, pinAccess));
    if (!entry.open()) {
      const DWORD error = GetLastError();
      // With maxMakes at 8 the ninth failed open gives up, so a directory that keeps vanishing
      // cannot hold the loop forever.
      if (!isMissing(error) || !create_ || makes == maxMakes) return failure(kind::directory, error);
      // If another process made the directory meanwhile, that is no failure: the next turn opens
      // and checks whatever now has the name.
      if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return failure(kind::directory, GetLastError());
      continue;
    }
    const DWORD attributes = attributesOf(entry.get());
    // Tested before the single bits, because the failure value has all of them set and would pass
    // for a link.
    if (attributes == INVALID_FILE_ATTRIBUTES) return failure(kind::directory, GetLastError());
    std::wstring entryPath = finalPathOf(entry.get());
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return failure(kind::directory, ERROR_DIRECTORY);
      if (!isBelowOrAt(entryPath, root_)) return failure(kind::outside);
      current_ = entryPath;
      held_.push_back({std::move(entry), std::move(entryPath)});
      return std::nullopt;
    }
    // A link or junction: where it leads decides.
    ownedHandle target(openStep(path, true, pinAccess));
    if (!target.open()) return failure(kind::directory, GetLastError());
    std::wstring targetPath = finalPathOf(target.get());
    if (!isBelowOrAt(targetPath, root_)) return failure(kind::outside);
    if (!(attributesOf(target.get()) & FILE_ATTRIBUTE_DIRECTORY)) return failure(kind::directory, ERROR_DIRECTORY);
    current_ = targetPath;
    held_.push_back({std::move(entry), std::move(entryPath)});
    held_.push_back({std::move(target), std::move(targetPath)});
    return std::nullopt;
  }
}

std::optional<containedError> containedWalk::finish(const std::wstring& name) {
  // Neither name can be a target, so this branch ends in a failure either way; step runs first so
  // that leaving the root is reported as that.
  if (name == L"." || name == L"..") {
    if (auto failed = step(name)) return failed;
    return samePath(current_, root_) ? failure(kind::root) : failure(kind::write, ERROR_ACCESS_DENIED);
  }
  // Set before the entry is opened, because a missing entry is accepted below and these two then
  // describe the target.
  targetDir_ = current_;
  targetName_ = name;
  const std::wstring path = current_ + L"\\" + name;
  beforeContainedStep(name);
  ownedHandle entry(openStep(path, false, FILE_READ_ATTRIBUTES));
  if (!entry.open()) {
    const DWORD error = GetLastError();
    return isMissing(error) ? std::nullopt : std::optional(failure(kind::write, error));
  }
  const DWORD attributes = attributesOf(entry.get());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure(kind::write, GetLastError());
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return failure(kind::write, ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  // A link: the file it leads to is replaced, when that lies below the root.
  ownedHandle target(openStep(path, true, FILE_READ_ATTRIBUTES));
  // A link that leads nowhere fails here, although a plain missing name was accepted above.
  if (!target.open()) return failure(kind::write, GetLastError());
  const std::wstring targetPath = finalPathOf(target.get());
  if (!isBelowOrAt(targetPath, root_)) return failure(kind::outside);
  if (attributesOf(target.get()) & FILE_ATTRIBUTE_DIRECTORY)
    return samePath(targetPath, root_) ? failure(kind::root) : failure(kind::write, ERROR_ACCESS_DENIED);
  // The target moves to the directory of the file behind the link, so that directory is pinned
  // too. It was opened by name, hence the comparison once it is held; a failed open leaves an
  // empty path, which cannot match.
  ownedHandle dir(openStep(parentOf(targetPath), true, pinAccess));
  std::wstring dirPath = dir.open() ? finalPathOf(dir.get()) : std::wstring();
  if (!samePath(dirPath, parentOf(targetPath))) return failure(kind::outside);
  targetDir_ = dirPath;
  targetName_ = nameOf(targetPath);
  held_.push_back({std::move(dir), std::move(dirPath)});
  return std::nullopt;
}

bool containedWalk::insideRefusedDirectory(const std::vector<fs::path>& refused) const {
  const std::wstring& here = targetDir_.empty() ? current_ : targetDir_;
  for (const fs::path& path : refused) {
    const ownedHandle folder(openStep(path.wstring(), true, FILE_READ_ATTRIBUTES));
    if (!folder.open() || !(attributesOf(folder.get()) & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (isBelowOrAt(here, finalPathOf(folder.get()))) return true;
  }
  return false;
}

bool containedWalk::isRefused(const std::vector<fs::path>& refused) const {
  if (insideRefusedDirectory(refused)) return true;
  const fs::path target = fs::path(targetDir_) / targetName_;
  for (const fs::path& path : refused) {
    std::error_code error;
    // Finds the same file under another name, such as a hard link. A file that does not exist yet
    // can only be matched by directory and name, as below.
    if (fs::equivalent(target, path, error)) return true;
    for (const fs::path& spelling : {path, fs::weakly_canonical(path, error)}) {
      if (!samePath(spelling.filename().wstring(), targetName_)) continue;
      const fs::path parent = spelling.has_parent_path() ? spelling.parent_path() : fs::path(L".");
      const ownedHandle dir(openStep(parent.wstring(), true, FILE_READ_ATTRIBUTES));
      if (dir.open() && samePath(finalPathOf(dir.get()), targetDir_)) return true;
    }
  }
  return false;
}

bool containedWalk::stillInPlace(const std::wstring& made) const {
  if (!samePath(parentOf(made), targetDir_)) return false;
  // The system is asked again for each handle's path; if it can no longer give one, the empty
  // result differs from the stored path and the answer is no.
  for (const heldStep& step : held_)
    if (!samePath(finalPathOf(step.handle.get()), step.finalPath)) return false;
  return true;
}

}  // namespace tolvo::platform
