#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvo::platform {
namespace {

// `mode con` as a batch file found first on the search path, answering what
// each case needs, so the detection runs its real course through cmd.
class FakeModeCommand : public ::testing::Test {
 protected:
  int detectWith(const std::string& batch) {
    dir_.write("mode.bat", "@echo off\r\n" + batch);
    const test::ScopedEnv path({{"PATH", dir_.str() + ";" + getEnv("PATH")}});
    return detectConsoleColumns();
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

}  // namespace
}  // namespace tolvo::platform
