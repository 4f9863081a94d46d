#include <windows.h>
#include <sddl.h>

#include <memory>
#include <random>
#include <string>

#include "platform/files.h"
#include "util/paths.h"

namespace tolvo::platform {
namespace fs = std::filesystem;

namespace {

std::string windowsErrorText(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"error";
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
    message.pop_back();
  return utf8FromPath(fs::path(message));
}

Error windowsError(const std::string& what, const fs::path& path, DWORD code, std::string* reason = nullptr) {
  const std::string text = windowsErrorText(code);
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
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const fs::path temp =
      path.parent_path() / ("." + utf8FromPath(path.filename()) + ".tmp" + std::to_string(generator() % 1000000000ULL));
  // A mode for the owner alone becomes an access list for the owner alone;
  // any other mode leaves the directory's inherited access.
  std::unique_ptr<void, localFree> descriptor;
  if ((mode & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) {
    descriptor = ownerOnlyDescriptor();
    if (!descriptor) return windowsError("open", path, GetLastError(), reason);
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, descriptor ? &security : nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windowsError("open", path, GetLastError(), reason);

  DWORD error = 0;
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) {
      error = GetLastError();
      break;
    }
    data += written;
    left -= written;
  }
  if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
  CloseHandle(file);
  if (error == 0 && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error != 0) {
    DeleteFileW(temp.c_str());
    return windowsError("write", path, error, reason);
  }
  return {};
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
