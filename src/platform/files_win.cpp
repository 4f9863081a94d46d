#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "platform/beneath_win.h"
#include "platform/files.h"
#include "platform/owned_handle_win.h"
#include "platform/spawn_win.h"
#include "util/paths.h"

namespace tolvo::platform {
namespace fs = std::filesystem;

namespace {

Error windowsError(const std::string& what, const fs::path& path, DWORD code, std::string* reason = nullptr) {
  const std::string text = systemErrorText(code);
  if (reason) *reason = text;
  return fail(what + " " + utf8FromPath(path) + ": " + text);
}

struct localFree {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The current user's security identifier in its string form ("S-1-5-...").
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  wchar_t* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text);
  CloseHandle(token);
  const std::unique_ptr<wchar_t, localFree> owned(text);
  return text ? std::wstring(text) : std::wstring();
}

// Access for the user alone (and the system account, which backups and the
// file indexer run as), not inherited from the parent and passed on to
// everything created inside, as the POSIX mode 0700 would be.
std::unique_ptr<void, localFree> ownerOnlyDescriptor() {
  const std::wstring user = currentUserSid();
  if (user.empty()) return nullptr;
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return std::unique_ptr<void, localFree>(descriptor);
}

// Replaces `name` in `dir` through a temporary file beside it. `check`,
// when given, is asked just before the rename with the temporary file's
// final path. Returns 0 or the error (ERROR_NOT_SAME_DEVICE when the check
// said no); on failure the temporary file is gone.
DWORD replaceIn(const std::wstring& dir, const std::wstring& name, std::string_view contents, fs::perms mode,
                const std::function<bool(const std::wstring&)>& check) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  // A mode for the owner alone becomes an access list for the owner alone;
  // any other mode leaves the directory's inherited access.
  std::unique_ptr<void, localFree> descriptor;
  if ((mode & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) {
    descriptor = ownerOnlyDescriptor();
    if (!descriptor) return GetLastError();
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  const std::wstring separated = dir.empty() || dir.back() == L'\\' || dir.back() == L'/' ? dir : dir + L"\\";
  // Short enough for the longest allowed name beside it.
  const std::wstring temp =
      separated + L"." + name.substr(0, 200) + L".tmp" + std::to_wstring(generator() % 1000000000ULL);
  ownedHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, descriptor ? &security : nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.open()) return GetLastError();

  DWORD error = 0;
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left);
    DWORD written = 0;
    if (!WriteFile(file.get(), data, chunk, &written, nullptr)) {
      error = GetLastError();
      break;
    }
    data += written;
    left -= written;
  }
  if (error == 0 && !FlushFileBuffers(file.get())) error = GetLastError();
  if (error == 0 && check && !check(finalPathOf(file.get()))) error = ERROR_NOT_SAME_DEVICE;
  file.reset();
  if (error == 0 &&
      !MoveFileExW(temp.c_str(), (separated + name).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error != 0) DeleteFileW(temp.c_str());
  return error;
}

using kind = containedError::kind;

// Times in a row the final entry is found turned into a link since the walk
// looked, and walked again, before giving up.
constexpr int maxLooks = 40;

containedError systemFailure(kind what, DWORD error) { return {what, systemErrorText(error), static_cast<int>(error)}; }

// The same words as on other systems: Windows has no error of its own for
// reading a directory as a file.
containedError isADirectory() { return {kind::read, std::generic_category().message(EISDIR), 0}; }

// A failed walk of a read or a listing: a directory where a file should be,
// or the final entry that could not be opened, is a failed read.
containedError asRead(containedError failed) {
  if (failed.what == kind::root) return isADirectory();
  if (failed.what == kind::write) failed.what = kind::read;
  if (failed.reason.empty() && failed.what != kind::outside) failed.reason = systemErrorText(ERROR_ACCESS_DENIED);
  return failed;
}

}  // namespace

Status createPrivateDirectories(const fs::path& dir) {
  if (dir.empty()) return {};
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return windowsError("mkdir", dir, ERROR_DIRECTORY);
  }
  if (const auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto status = createPrivateDirectories(parent); !status) return status;
  }
  const auto descriptor = ownerOnlyDescriptor();
  if (!descriptor) return windowsError("mkdir", dir, GetLastError());
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  if (!CreateDirectoryW(dir.c_str(), &security) && GetLastError() != ERROR_ALREADY_EXISTS)
    return windowsError("mkdir", dir, GetLastError());
  return {};
}

Status ensureOwnPrivateDirectory(const fs::path& dir) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return fail(utf8FromPath(dir) + " is not a directory of its own but a link");
  return createPrivateDirectories(dir);
}

std::string ownName(std::string_view stem) { return std::string(stem); }

Status replaceFile(const fs::path& path, std::string_view contents, fs::perms mode, std::string* reason) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(L".");
  if (const DWORD error = replaceIn(dir.wstring(), path.filename().wstring(), contents, mode, {}); error != 0)
    return windowsError("write", path, error, reason);
  return {};
}

Status restrictToOwner(const fs::path& dir) {
  const auto descriptor = ownerOnlyDescriptor();
  if (!descriptor) return windowsError("restrict", dir, GetLastError());
  // The protected list replaces what the directory had; what is made inside
  // from now on inherits it. Entries already there keep their own lists
  // (the settings file gets an owner-only list of its own on every save).
  if (!SetFileSecurityW(dir.c_str(), DACL_SECURITY_INFORMATION, descriptor.get()))
    return windowsError("restrict", dir, GetLastError());
  return {};
}

std::optional<containedError> writeContained(const containedWrite& request) {
  containedWalk walk;
  if (auto failed = walk.start(request.root)) return failed;
  const std::vector<fs::path> steps(request.relative.begin(), request.relative.end());
  for (std::size_t i = 0; i + 1 < steps.size(); ++i)
    if (auto failed = walk.step(steps[i].wstring())) return failed;
  if (steps.empty()) return containedError{kind::root, "", 0};
  if (auto failed = walk.finish(steps.back().wstring())) return failed;
  if (walk.isRefused(request.refusedFiles)) return containedError{kind::refused, "", 0};

  // Just before the rename, the temporary file must lie in the target's
  // directory and every step must still be where it was.
  const DWORD error = replaceIn(walk.targetDir(), walk.targetName(), request.contents, request.newFileMode,
                                [&](const std::wstring& made) { return walk.stillInPlace(made); });
  if (error == ERROR_NOT_SAME_DEVICE) return containedError{kind::outside, "", 0};
  if (error != 0) return containedError{kind::write, systemErrorText(error), static_cast<int>(error)};
  return std::nullopt;
}

// Walks to the entry `request` names, each step held open, and refuses it
// when it is one of the refused files.
std::optional<containedError> walkToEntry(const containedPlace& request, containedWalk& walk) {
  const std::vector<fs::path> steps(request.relative.begin(), request.relative.end());
  if (steps.empty()) return isADirectory();
  if (auto failed = walk.start(request.root, false)) return asRead(*failed);
  for (std::size_t i = 0; i + 1 < steps.size(); ++i)
    if (auto failed = walk.step(steps[i].wstring())) return asRead(*failed);
  if (auto failed = walk.finish(steps.back().wstring())) return asRead(*failed);
  if (walk.isRefused(request.refusedFiles)) return containedError{kind::refused, "", 0};
  return std::nullopt;
}

std::optional<containedError> removeContained(const containedPlace& request) {
  containedWalk walk;
  if (auto failed = walkToEntry(request, walk)) return failed;
  beforeContainedStep(walk.targetName());
  // The steps on the way are held open, so the directory cannot be swapped
  // meanwhile; a link removed is the link, never what it leads to.
  const std::wstring path = walk.targetDir() + L"\\" + walk.targetName();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return systemFailure(kind::read, GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return isADirectory();
  if (!DeleteFileW(path.c_str())) return systemFailure(kind::read, GetLastError());
  return std::nullopt;
}

bool containedError::missing() const { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

void containedReader::close() {
  if (handle_ != closed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = closed;
}

Result<std::size_t> containedReader::read(char* into, std::size_t room) {
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into, static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30)),
                &got, nullptr))
    return fail(lastErrorText());
  return static_cast<std::size_t>(got);
}

std::optional<containedError> openContained(const containedPlace& request, containedReader& file) {
  for (int looks = 0;; ++looks) {
    containedWalk walk;
    if (auto failed = walkToEntry(request, walk)) return failed;

    beforeContainedStep(walk.targetName());
    const std::wstring path = walk.targetDir() + L"\\" + walk.targetName();
    ownedHandle opened(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened.open()) return systemFailure(kind::read, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened.get(), &info)) return systemFailure(kind::read, GetLastError());
    // A link put in the file's place since the walk looked: walk again.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && looks < maxLooks) continue;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return isADirectory();
    if (GetFileType(opened.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return containedError{kind::read, "not a regular file", 0};
    file.adopt(reinterpret_cast<std::intptr_t>(opened.release()),
               (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    return std::nullopt;
  }
}

// No file can be opened by its name in a directory's handle here: the
// directory is only walked to once, to fail where listContained would.
void containedDirectory::close() { handle_ = closed; }

std::optional<containedError> openContainedDirectory(const containedPlace& place, containedDirectory& dir) {
  containedWalk walk;
  if (auto failed = walk.start(place.root, false)) return asRead(*failed);
  for (const fs::path& step : place.relative)
    if (auto failed = walk.step(step.wstring())) return asRead(*failed);
  if (walk.insideRefusedDirectory(place.refusedFiles)) return containedError{kind::refused, "", 0};
  dir.place_ = place;
  return std::nullopt;
}

std::optional<containedError> containedDirectory::list(std::vector<containedEntry>& entries) const {
  if (auto failed = listContained(place_, entries)) return failed;
  for (containedEntry& entry : entries) entry.size = 0;
  return std::nullopt;
}

std::optional<containedError> containedDirectory::openDirectory(const fs::path& name, containedDirectory& child) const {
  return openContainedDirectory({place_.root, place_.relative / name, place_.refusedFiles}, child);
}

std::optional<containedError> containedDirectory::openFile(const fs::path& name, containedReader& file) const {
  return openContained({place_.root, place_.relative / name, place_.refusedFiles}, file);
}

std::optional<containedError> listContained(const containedPlace& request, std::vector<containedEntry>& entries) {
  // Every step stays open without sharing deletion until the listing is
  // read, so the directory's path names the directory the walk reached.
  containedWalk walk;
  if (auto failed = walk.start(request.root, false)) return asRead(*failed);
  for (const fs::path& step : request.relative)
    if (auto failed = walk.step(step.wstring())) return asRead(*failed);
  if (walk.insideRefusedDirectory(request.refusedFiles)) return containedError{kind::refused, "", 0};

  WIN32_FIND_DATAW found{};
  const std::wstring pattern = walk.currentDir() + L"\\*";
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  entries.clear();
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? std::nullopt : std::optional(systemFailure(kind::read, error));
  }
  DWORD error = 0;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    containedEntry entry{fs::path(std::wstring(name))};
    using type = containedEntry::type;
    entry.what = link ? type::link : (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? type::directory : type::file;
    if (entry.what == type::file)
      entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found) || (error = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return systemFailure(kind::read, error);
  return std::nullopt;
}

Status writePrivateFile(const fs::path& path, std::string_view contents) {
  // The list is given, not left to inheritance: a file made in a folder
  // that others may read is still the owner's alone.
  const auto descriptor = ownerOnlyDescriptor();
  if (!descriptor) return windowsError("open", path, GetLastError());
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  // Readers (the overlay) may hold the file open; sharing lets them.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windowsError("open", path, GetLastError());
  DWORD error = 0;
  while (!contents.empty()) {
    const DWORD chunk = static_cast<DWORD>(contents.size() > (1u << 30) ? (1u << 30) : contents.size());
    DWORD written = 0;
    if (!WriteFile(file, contents.data(), chunk, &written, nullptr)) {
      error = GetLastError();
      break;
    }
    contents.remove_prefix(written);
  }
  CloseHandle(file);
  if (error != 0) return windowsError("write", path, error);
  return {};
}

Status renameReplacing(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return windowsError("rename", from, GetLastError());
  return {};
}

}  // namespace tolvo::platform
