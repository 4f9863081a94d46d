#pragma once
// The files below a directory of the workspace that the search tools look
// at: what version control would keep (the ignore rules of the project's
// repository, .git itself left out), never anything outside the working
// directory (a link is taken only when it leads to a file inside; links to
// directories are not entered, so no file is met twice and no cycle
// begins), and regular files only.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "util/cancel.h"
#include "util/result.h"

namespace tolvo {

struct walkedFile {
  std::string path;  // relative to the working directory, forward slashes
  std::filesystem::file_time_type modified;
};

struct walkResult {
  std::vector<walkedFile> files;  // sorted by path (byte order)
  bool stoppedAtLimit = false;    // more files than the walk's bound (maxWalkedFiles)
  bool stopped = false;           // `stop` came before the walk's end: the files are only some
};

// Bounds of one walk, whatever the tree holds.
inline constexpr std::size_t maxWalkedFiles = 200000;
inline constexpr std::size_t maxWalkDepth = 128;

// Told of each file a walk keeps while its directory is still open, on the
// thread that listed the directory or one it handed a run of the files to:
// a search reads the file there and then, instead of walking to it again
// from a list. Each file is visited once, whatever the threads.
class walkVisitor {
 public:
  // Before the walk's threads begin, `threads` at most; again when a walk
  // that reached its bound on several threads is made again on one (whose
  // files alone then count).
  virtual void begin(unsigned threads) = 0;
  // The file `name` in `dir`, at `path` (as walkedFile::path), from walk
  // thread `thread` (below the number given to begin): one thread calls
  // with one number, several threads call at once with theirs.
  virtual void file(unsigned thread, const platform::containedDirectory& dir, const std::filesystem::path& name,
                    const std::string& path) = 0;

 protected:
  ~walkVisitor() = default;
};

// How a walk is carried out: the defaults serve the tools; the tests vary
// them to compare a walk on one thread with one shared out, and to reach
// the bound on the files.
struct walkOptions {
  // Threads to share a larger tree among; 0 for one per processor the
  // process may use (up to a bound), 1 to walk on the calling thread alone.
  unsigned threads = 0;
  // Directories the calling thread walks alone before it starts the others
  // (starting threads costs about what walking a few dozen directories does);
  // with a visitor, every two files it visits count as one directory.
  std::size_t directoriesAlone = 32;
  std::size_t maxFiles = maxWalkedFiles;
  // Told of each file kept; the result's list then holds none of them (its
  // flags still tell how the walk ended).
  walkVisitor* visitor = nullptr;
};

// Walks `start`, a directory given relative to `workingDir` (absolute) and
// already checked to lie inside it ("." for the working directory itself).
// The ignore rules come from the repository that holds the working
// directory (its .git/info/exclude and the .gitignore files from its top
// down), or from the .gitignore files below the working directory when
// there is none. Fails only when `start` cannot be listed.
// `withTimes` fills in each file's modification time, which costs a look
// at every file. The walk looks at `stop` before each entry and ends there
// once it is cancelled. The files found are the same however many threads
// share the walk.
Result<walkResult> walkWorkspace(const std::filesystem::path& workingDir, const std::filesystem::path& start,
                                 bool withTimes, const cancelContext& stop = {}, const walkOptions& options = {});

}  // namespace tolvo
