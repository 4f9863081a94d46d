#include <windows.h>
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wine_win.h"

namespace tolvo::platform {
namespace {

// `mode con` as a batch file found first on the search path, answering what
// each case needs, so the detection runs its real course through cmd. Standard
// output is the null device meanwhile: no console window to ask first.
class FakeModeCommand : public ::testing::Test {
 protected:
  int detectWith(const std::string& batch) {
    dir_.write("mode.bat", "@echo off\r\n" + batch);
    const test::ScopedEnv path({{"PATH", dir_.str() + ";" + getEnv("PATH")}});
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, nul);
    const int columns = detectConsoleColumns();
    SetStdHandle(STD_OUTPUT_HANDLE, previous);
    CloseHandle(nul);
    return columns;
  }

 private:
  test::TempDir dir_;
};

TEST_F(FakeModeCommand, ColumnsComeFromTheConsoleStatusReport) {
  EXPECT_EQ(detectWith("echo.\r\n"
                       "echo Status for device CON:\r\n"
                       "echo ----------------------\r\n"
                       "echo     Lines:          9001\r\n"
                       "echo     Columns:        132\r\n"
                       "echo     Keyboard rate:  31\r\n"),
            132);
}

TEST_F(FakeModeCommand, FailingOrUnlabelledReportGivesZero) {
  EXPECT_EQ(detectWith("echo     Columns:        132\r\nexit /b 1\r\n"), 0);
  EXPECT_EQ(detectWith("echo     Spalten:        132\r\n"), 0);
}

// A console of the test's own, sized by the test, stands as standard output.
class OwnConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeConsole();  // whatever the test runner had
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    buffer_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(buffer_, INVALID_HANDLE_VALUE) << GetLastError();
    previous_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, buffer_);
    if (test::underWine() && !SetConsoleScreenBufferSize(buffer_, COORD{100, 300}))
      GTEST_SKIP() << "Wine gives a run without a terminal a console it cannot size (error " << GetLastError() << ")";
  }
  void TearDown() override {
    SetStdHandle(STD_OUTPUT_HANDLE, previous_);
    if (buffer_ != INVALID_HANDLE_VALUE) CloseHandle(buffer_);
    FreeConsole();
  }

  // Gives the window `columns` by `rows` cells (the buffer at least as big).
  void resize(SHORT columns, SHORT rows) {
    ASSERT_TRUE(SetConsoleScreenBufferSize(buffer_, COORD{columns, 300})) << GetLastError();
    const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    ASSERT_TRUE(SetConsoleWindowInfo(buffer_, TRUE, &window)) << GetLastError();
  }

  test::TempDir dir_;

 private:
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  HANDLE previous_ = nullptr;
};

// Where `mode con` words its report in another language, the console
// itself still says how wide it is.
TEST_F(OwnConsole, TheConsoleWindowGivesTheWidthWhateverModeConSays) {
  resize(87, 25);
  dir_.write("mode.bat", "@echo off\r\necho     Spalten:        132\r\n");
  const test::ScopedEnv path({{"PATH", dir_.str() + ";" + getEnv("PATH")}});
  EXPECT_EQ(detectConsoleColumns(), 87);
  EXPECT_EQ(detectConsoleRows(), 25);
}

}  // namespace
}  // namespace tolvo::platform
