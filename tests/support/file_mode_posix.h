#pragma once
// The permission bits of a file, for the tests of who may read what.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace tolvo::test {

// The mode bits (permissions, set-id and sticky bits) of the file at `path`,
// a link followed; a failed test when it cannot be read.
inline unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

}  // namespace tolvo::test
