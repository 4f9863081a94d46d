#pragma once
// A fresh directory per test, removed with everything in it afterwards.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Writes `contents` to the relative path, creating parent directories.
  std::filesystem::path write(std::string_view relative, std::string_view contents) const;
  std::string read(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

// Everything under a directory by relative name, sorted; links are listed,
// not followed.
std::vector<std::string> treeOf(const std::filesystem::path& root);

}  // namespace tolvo::test
