#include <windows.h>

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

}  // namespace

Status createPrivateDirectories(const fs::path& dir) {
  // The user profile's inherited access already limits these to the owner.
  std::error_code error;
  fs::create_directories(dir, error);
  if (error && !fs::is_directory(dir)) return fail("mkdir " + utf8FromPath(dir) + ": " + error.message());
  return {};
}

Status replaceFile(const fs::path& path, std::string_view contents, fs::perms, std::string* reason) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const fs::path temp =
      path.parent_path() / ("." + utf8FromPath(path.filename()) + ".tmp" + std::to_string(generator() % 1000000000ULL));
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return windowsError("rename", from, GetLastError());
  return {};
}

}  // namespace tolvo::platform
