#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>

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

std::optional<containedWriteError> writeContained(const containedWrite& request) {
  using kind = containedWriteError::kind;
  containedWalk walk;
  if (auto failed = walk.start(request.root)) return failed;
  const std::vector<fs::path> steps(request.relative.begin(), request.relative.end());
  for (std::size_t i = 0; i + 1 < steps.size(); ++i)
    if (auto failed = walk.step(steps[i].wstring())) return failed;
  if (steps.empty()) return containedWriteError{kind::root, "", 0};
  if (auto failed = walk.finish(steps.back().wstring())) return failed;
  if (walk.isRefused(request.refusedFiles)) return containedWriteError{kind::refused, "", 0};

  // Just before the rename, the temporary file must lie in the target's
  // directory and every step must still be where it was.
  const DWORD error = replaceIn(walk.targetDir(), walk.targetName(), request.contents, request.newFileMode,
                                [&](const std::wstring& made) { return walk.stillInPlace(made); });
  if (error == ERROR_NOT_SAME_DEVICE) return containedWriteError{kind::outside, "", 0};
  if (error != 0) return containedWriteError{kind::write, systemErrorText(error), static_cast<int>(error)};
  return std::nullopt;
}

Result<containedFile> readContained(const fs::path& root, const fs::path& relative, std::size_t limit,
                                    const std::vector<fs::path>& refusedFiles) {
  const auto missing = [](int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; };
  const auto walkFailed = [&](const containedWriteError& failed) -> Result<containedFile> {
    if (missing(failed.code)) return containedFile{};  // a directory on the way is still to be made
    if (failed.what == containedWriteError::kind::outside) return fail("the path leads outside the working directory");
    return fail(failed.reason.empty() ? systemErrorText(ERROR_ACCESS_DENIED) : failed.reason);
  };
  containedWalk walk;
  if (auto failed = walk.start(root, false)) return walkFailed(*failed);
  const std::vector<fs::path> steps(relative.begin(), relative.end());
  for (std::size_t i = 0; i + 1 < steps.size(); ++i)
    if (auto failed = walk.step(steps[i].wstring())) return walkFailed(*failed);
  if (steps.empty()) return fail(systemErrorText(ERROR_ACCESS_DENIED));
  if (auto failed = walk.finish(steps.back().wstring())) return walkFailed(*failed);
  if (walk.isRefused(refusedFiles)) return fail("it is a file the tools do not read");

  const std::wstring path = walk.targetDir() + L"\\" + walk.targetName();
  const ownedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.open()) {
    const DWORD error = GetLastError();
    if (missing(static_cast<int>(error))) return containedFile{};
    return fail(systemErrorText(error));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return fail(systemErrorText(GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(systemErrorText(ERROR_ACCESS_DENIED));
  if (GetFileType(file.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return fail("not a regular file");

  containedFile found{true, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, {}};
  found.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(found.size, limit)));
  std::size_t filled = 0;
  while (filled < found.head.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(found.head.size() - filled, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.get(), found.head.data() + filled, chunk, &got, nullptr))
      return fail(systemErrorText(GetLastError()));
    if (got == 0) break;  // it shrank meanwhile
    filled += got;
  }
  found.head.resize(filled);
  return found;
}

Status writePrivateFile(const fs::path& path, std::string_view contents) {
  // Readers (the overlay) may hold the file open; sharing lets them.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
