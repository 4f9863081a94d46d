#include <windows.h>

#include <optional>
#include <vector>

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

// The window of the console standard output writes to; none when it is not
// a console.
std::optional<SMALL_RECT> consoleWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  return info.srWindow;
}

// The console standard input is read through, shared by the reader task
// and the questions that throw typed-ahead input away.
consoleReader& standardInputConsole() {
  static consoleReader console([](wchar_t* units, DWORD capacity, DWORD* count) {
    return ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), units, capacity, count, nullptr);
  });
  return console;
}

// The console's input mode from before typing was hidden.
DWORD shownTypingMode = 0;

// Runs before the default handling of Ctrl+C, Ctrl+Break and closing (which
// ends the program) and lets it go on.
BOOL WINAPI showTypingOnControl(DWORD) {
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), shownTypingMode);
  return FALSE;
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
  if (const auto window = consoleWindow()) return window->Right - window->Left + 1;
  // The console status report of `mode con`, as the console itself words it
  // (in English only: elsewhere the label differs and nothing is learned).
  processRequest request;
  request.program = "cmd";
  request.args = {"/c", "mode", "con"};
  const processResult result = runProcess(request);
  if (result.exitCode != 0) return 0;
  return columnsFromModeReport(result.output);
}

int detectConsoleRows() {
  const auto window = consoleWindow();
  return window ? window->Bottom - window->Top + 1 : 0;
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
  return standardInputConsole().read(buffer, size);
}

bool discardConsoleInput() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || in == nullptr || !GetConsoleMode(in, &mode)) return false;
  bool typed = standardInputConsole().discard();
  // The buffer also holds key releases, focus and mouse events: only a key
  // press that types a character counts.
  DWORD count = 0;
  if (GetNumberOfConsoleInputEvents(in, &count) && count > 0) {
    std::vector<INPUT_RECORD> records(count);
    DWORD peeked = 0;
    if (PeekConsoleInputW(in, records.data(), count, &peeked)) {
      for (DWORD i = 0; i < peeked; ++i) {
        const INPUT_RECORD& record = records[i];
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.UnicodeChar != 0)
          typed = true;
      }
    }
  }
  FlushConsoleInputBuffer(in);
  return typed;
}

hiddenTyping::hiddenTyping() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || in == nullptr || !GetConsoleMode(in, &mode)) return;
  shownTypingMode = mode;
  SetConsoleCtrlHandler(showTypingOnControl, TRUE);
  active_ = SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  if (!active_) SetConsoleCtrlHandler(showTypingOnControl, FALSE);
}

hiddenTyping::~hiddenTyping() {
  if (!active_) return;
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), shownTypingMode);
  SetConsoleCtrlHandler(showTypingOnControl, FALSE);
  // The console showed nothing of the answer, not even its line end.
  writeStream(stdStream::Out, "\n");
}

}  // namespace tolvo::platform
