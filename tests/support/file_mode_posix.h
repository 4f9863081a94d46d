#pragma once
// The permission bits of a file or directory (links followed), for tests
// about who may read what the program keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace tolvo::test {

inline unsigned fileModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

}  // namespace tolvo::test
