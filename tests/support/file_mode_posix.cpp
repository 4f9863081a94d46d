/*
 * Looks up a file's mode bits with stat, following symbolic links.
 */
#include "support/file_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolvo::test {

unsigned modeOf(const std::filesystem::path& path) {
  // Zeroed, so a failed stat returns 0.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

}  // namespace tolvo::test
