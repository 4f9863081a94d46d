// Checks the includes of src/ against the floors in src/floors.txt (the
// rules are in include_check.h). Prints every violation and exits with
// status 1 when there is one.
//
// Usage: check_layers <src directory>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "layers/include_check.h"

namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: check_layers <src directory>\n";
    return 2;
  }
  const fs::path src = argv[1];
  std::vector<std::string> problems;
  const layers::floorPlan plan = layers::parseFloors(contentsOf(src / "floors.txt"), problems);

  std::map<std::string, std::string> sources;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
      sources[fs::relative(entry.path(), src).generic_string()] = contentsOf(entry.path());
  }
  for (std::string& problem : layers::violations(plan, sources)) problems.push_back(std::move(problem));

  for (const std::string& problem : problems) std::cerr << problem << "\n";
  if (!problems.empty()) return 1;
  std::cout << "layers: " << sources.size() << " files on " << plan.floors.size()
            << " folders, no include upward or between siblings, no cycle\n";
  return 0;
}
