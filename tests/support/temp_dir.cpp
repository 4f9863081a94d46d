/*
 * Creates a randomly named directory under the system's temporary one and deletes the whole tree
 * when the object dies. Relative names given to write and read resolve against that root.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace tolvo::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    path_ = fs::temp_directory_path() / ("tolvo-test-" + std::to_string(random() % 100000000000ULL));
    // False means the directory already exists, so another number is drawn rather than sharing it
    // with its owner.
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing; an exception leaving a destructor
  // would end the test program.
  fs::remove_all(path_, ignored);
}

fs::path TempDir::write(std::string_view relative, std::string_view contents) const {
  const fs::path target = path_ / fs::path(std::string(relative));
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << contents;
  return target;
}

std::string TempDir::read(std::string_view relative) const { return readFile(path_ / fs::path(std::string(relative))); }

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::vector<std::string> treeOf(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(entry.path().lexically_relative(root).generic_string());
  // Iteration order is unspecified, so sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tolvo::test
