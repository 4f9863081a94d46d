#include <windows.h>

#include "platform/console.h"
#include "platform/console_reader_win.h"
#include "platform/process.h"
#include "platform/wide.h"

namespace tolvo::platform {
namespace {

HANDLE handleOf(stdStream stream) {
  switch (stream) {
    case stdStream::In: return GetStdHandle(STD_INPUT_HANDLE);
    case stdStream::Out: return GetStdHandle(STD_OUTPUT_HANDLE);
    case stdStream::Err: return GetStdHandle(STD_ERROR_HANDLE);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool isCharDevice(stdStream stream) {
  const HANDLE handle = handleOf(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  return GetFileType(handle) == FILE_TYPE_CHAR;
}

void enableVirtualTerminal() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return;
  SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int detectConsoleColumns() {
  // The console status report of `mode con`, as the console itself words it.
  processRequest request;
  request.program = "cmd";
  request.args = {"/c", "mode", "con"};
  const processResult result = runProcess(request);
  if (result.exitCode != 0) return 0;
  return columnsFromModeReport(result.output);
}

void writeStream(stdStream stream, std::string_view text) {
  const HANDLE handle = handleOf(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = widen(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return;
    text.remove_prefix(written);
  }
}

long readStandardInput(char* buffer, std::size_t size) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == INVALID_HANDLE_VALUE || in == nullptr) return -1;
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) {
    DWORD read = 0;
    if (!ReadFile(in, buffer, static_cast<DWORD>(size), &read, nullptr))
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(read);
  }
  static consoleReader console(
      [in](wchar_t* units, DWORD capacity, DWORD* count) { return ReadConsoleW(in, units, capacity, count, nullptr); });
  return console.read(buffer, size);
}

}  // namespace tolvo::platform
