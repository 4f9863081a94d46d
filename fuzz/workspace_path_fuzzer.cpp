// The workspace boundary on arbitrary paths, inside a real tree with links
// that lead out of it, around in a circle and nowhere: a path it accepts
// names a place inside the working directory, as written and as resolved.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "workspace/workspace_path.h"

namespace {

namespace fs = std::filesystem;

struct tree {
  fs::path root, work;
};

//   <root>/outside/secret
//   <root>/work/                 the working directory
//   <root>/work/dir/file
//   <root>/work/up -> ..         out
//   <root>/work/dir/escape -> <root>/outside
//   <root>/work/inner -> dir     in
//   <root>/work/loop -> loop     a circle
//   <root>/work/gone -> missing  nowhere
const tree& workspace() {
  static const tree made = [] {
    std::string name = (fs::temp_directory_path() / "tolvo-path-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    tree t{fs::canonical(name), {}};
    t.work = t.root / "work";
    fs::create_directories(t.root / "outside");
    std::ofstream(t.root / "outside" / "secret") << "secret";
    fs::create_directories(t.work / "dir");
    std::ofstream(t.work / "dir" / "file") << "file";
    fs::create_directory_symlink("..", t.work / "up");
    fs::create_directory_symlink(t.root / "outside", t.work / "dir" / "escape");
    fs::create_directory_symlink("dir", t.work / "inner");
    fs::create_symlink("loop", t.work / "loop");
    fs::create_symlink("missing", t.work / "gone");
    return t;
  }();
  return made;
}

bool inside(const fs::path& path, const fs::path& dir) {
  const auto [end, at] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return end == dir.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tree& t = workspace();
  const std::string path(reinterpret_cast<const char*>(data), size);
  const auto safe = tolvo::safePath(path, t.work);
  if (!safe) return 0;
  if (!safe->is_absolute() || !inside(safe->lexically_normal(), t.work)) std::abort();
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(*safe, error);
  if (!error && !inside(resolved, t.work)) std::abort();
  return 0;
}
