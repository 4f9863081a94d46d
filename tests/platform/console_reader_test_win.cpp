// Reading the Windows console, with the console call played by a script:
// Wine's console cannot be made to abort a read the way Ctrl+C does.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "console/console_input.h"
#include "platform/console_reader_win.h"
#include "support/tool_bench.h"

namespace tolvo::platform {
namespace {

// What one ReadConsoleW call does: its result, the units it reads and the
// last error it leaves (none: the last error stays as it was).
struct consoleStep {
  BOOL ok;
  std::wstring units;
  std::optional<DWORD> lastError;
};

consoleStep typed(std::wstring units) { return {TRUE, std::move(units), std::nullopt}; }
// Ctrl+C during the read: success with nothing read, and this last error.
const consoleStep abortedByCtrlC{TRUE, L"", ERROR_OPERATION_ABORTED};

// Plays the steps in order, one per call; a call past the end fails.
consoleReadCall scripted(std::deque<consoleStep> steps) {
  return [steps = std::move(steps)](wchar_t* units, DWORD capacity, DWORD* count) mutable -> BOOL {
    if (steps.empty()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    const consoleStep step = steps.front();
    steps.pop_front();
    EXPECT_LE(step.units.size(), capacity);
    step.units.copy(units, step.units.size());
    *count = static_cast<DWORD>(step.units.size());
    if (step.lastError) SetLastError(*step.lastError);
    return step.ok;
  };
}

// Everything the reader hands out, read `chunk` bytes at a time, and the
// result of the read that ended it (0 for the end of input, -1 for an error).
std::pair<std::string, long> readAll(consoleReader& reader, std::size_t chunk = 4096) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const long n = reader.read(buffer, chunk);
    if (n <= 0) return {text, n};
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

TEST(ConsoleReader, AReadAbortedByCtrlCIsReadAgain) {
  consoleReader reader(scripted({abortedByCtrlC, typed(L"yes\r\n"), abortedByCtrlC, typed(L"\x1a\r\n")}));
  EXPECT_EQ(readAll(reader), std::make_pair(std::string("yes\r\n"), 0L));
}

TEST(ConsoleReader, OnlyARealEndOfInputEndsTheSession) {
  // The session's line reader on the console: after Ctrl+C has cut a
  // question short, the next prompt gets the next line, not the end.
  lineReader lines([reader = std::make_shared<consoleReader>(
                        scripted({abortedByCtrlC, typed(L"next prompt\r\n"), typed(L"\x1a\r\n")}))](
                       char* buffer, std::size_t size) { return reader->read(buffer, size); });
  test::ToolBench bench;  // a turn state and an overlay that never stop
  const lineResult next = lines.readLine(bench.stop);
  EXPECT_EQ(next.line, "next prompt\r\n");
  EXPECT_FALSE(next.err) << next.err->message;
  const lineResult last = lines.readLine(bench.stop);
  ASSERT_TRUE(last.err);
  EXPECT_EQ(last.err->kind, errorKind::endOfInput) << last.err->message;
}

TEST(ConsoleReader, HowReadsEnd) {
  const struct {
    const char* name;
    std::deque<consoleStep> steps;
    std::string text;
    long end;
  } cases[] = {
      {"Ctrl+Z at the start of a read", {typed(L"a\r\n"), typed(L"\x1a\r\n")}, "a\r\n", 0},
      {"nothing read, no error", {typed(L"a\r\n"), consoleStep{TRUE, L"", ERROR_SUCCESS}}, "a\r\n", 0},
      // A last error left over from an earlier call says nothing about this one.
      {"nothing read, an old abort",
       {abortedByCtrlC, typed(L"a\r\n"), consoleStep{TRUE, L"", std::nullopt}},
       "a\r\n",
       0},
      {"the call fails", {typed(L"a\r\n"), consoleStep{FALSE, L"", ERROR_INVALID_HANDLE}}, "a\r\n", -1},
  };
  for (const auto& c : cases) {
    consoleReader reader(scripted(c.steps));
    EXPECT_EQ(readAll(reader), std::make_pair(c.text, c.end)) << c.name;
  }
}

TEST(ConsoleReader, HandsOutUtf8InPiecesOfAnySize) {
  // U+00E9, U+20AC and U+1F600, the last split between two reads the way a
  // long line fills the read buffer.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    consoleReader reader(scripted({typed(L"h\u00e9 \u20ac \xD83D"), typed(L"\xDE00!\r\n"), typed(L"\x1a")}));
    EXPECT_EQ(readAll(reader, chunk), std::make_pair(std::string("h\u00e9 \u20ac \U0001F600!\r\n"), 0L)) << chunk;
  }
}

TEST(ConsoleReader, DiscardDropsWhatWasReadButNotHandedOut) {
  consoleReader reader(scripted({typed(L"yes\r\nmore\r\n"), typed(L"n\r\n")}));
  EXPECT_FALSE(reader.discard()) << "nothing read yet";
  char buffer[4];
  ASSERT_EQ(reader.read(buffer, 4), 4);
  EXPECT_TRUE(reader.discard()) << "the rest of the first read";
  ASSERT_EQ(reader.read(buffer, 4), 3);
  EXPECT_EQ(std::string(buffer, 3), "n\r\n");
  EXPECT_FALSE(reader.discard());
}

}  // namespace
}  // namespace tolvo::platform
