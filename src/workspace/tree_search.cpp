#include "workspace/tree_search.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "platform/files.h"
#include "platform/processors.h"
#include "util/paths.h"

namespace tolvo {
namespace {

// Files larger than this are read by at most largeReadsAtOnce threads at a
// time, so that the memory of the reads stays a few times the largest file
// whatever the number of threads; the others go on with smaller files.
constexpr std::uint64_t largeReadBytes = 4u << 20;
constexpr unsigned largeReadsAtOnce = 2;

// Threads a search takes at most: each file costs an open and a close,
// which all threads of the process take turns at (the system keeps one
// table of handles for them), and beyond this many the turns cost more
// than the threads bring.
constexpr unsigned maxSearchThreads = 8;

class largeReadGate {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return reading_ < largeReadsAtOnce; });
    ++reading_;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      --reading_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned reading_ = 0;
};

// The search of each file the walk keeps, on the walk's threads.
class fileSearcher final : public walkVisitor {
 public:
  fileSearcher(const searchPlace& place, const textSearch& search, std::size_t budgetBytes)
      : place_(place), search_(search), budget_(budgetBytes) {}

  void begin(unsigned threads) override {
    threads_ = std::vector<thread>(threads);
    matches_ = std::make_unique<orderedMatches>(budget_);
  }

  void file(unsigned number, const platform::containedDirectory& dir, const std::filesystem::path& name,
            const std::string& path) override {
    if (!place_.lets(path)) return;
    thread& mine = threads_[number];
    ++mine.searched;
    // The settings file, links that lead out and whatever is no regular
    // file are refused by the door; they are simply not searched, nor is
    // a file that went missing since it was listed.
    platform::containedReader file;
    if (dir.openFile(name, file)) return;
    const bool large = file.size() > largeReadBytes;
    if (large) gate_.enter();
    if (file.readHead(maxSearchedFileBytes, mine.text) && !std::memchr(mine.text.data(), 0, mine.text.size())) {
      mine.partly += mine.text.size() < file.size();
      searchText(mine.text, path);
    }  // else binary
    if (large) {
      // The large file's room goes back before the gate lets another in.
      std::string().swap(mine.text);
      gate_.leave();
    }
  }

  treeSearchResult result() const {
    treeSearchResult out;
    out.shown = matches_->shown();
    out.mostHeldBytes = matches_->mostHeldBytes();
    for (const thread& each : threads_) {
      out.searchedFiles += each.searched;
      out.partlyFiles += each.partly;
    }
    return out;
  }

 private:
  // What one walk thread keeps: its own line, so that no two threads write
  // to one.
  struct alignas(64) thread {
    std::string text;  // room kept from file to file
    std::size_t searched = 0;
    std::size_t partly = 0;
  };

  void searchText(std::string_view text, const std::string& path) {
    fileMatches found;
    std::size_t keptBytes = 0;
    std::optional<bool> keeping;  // whether the lines may be shown at all, asked at the first match
    found.count = search_.search(text, [&](std::size_t number, std::string_view line) {
      if (!keeping) keeping = matches_->mayShow(path);
      // A file's lines beyond the budget could never be shown.
      if (*keeping && keptBytes < budget_) {
        found.kept.push_back({number, shownLine(line)});
        keptBytes += shownLineBytes(path, found.kept.back());
      }
      return true;
    });
    matches_->add(path, std::move(found));
  }

  const searchPlace& place_;
  const textSearch& search_;
  const std::size_t budget_;
  std::vector<thread> threads_;
  std::unique_ptr<orderedMatches> matches_;
  largeReadGate gate_;
};

}  // namespace

Result<treeSearchResult> searchTree(const std::filesystem::path& workingDir, const searchPlace& place,
                                    const textSearch& search, std::size_t budgetBytes, const cancelContext& stop,
                                    walkOptions options) {
  fileSearcher searcher(place, search, budgetBytes);
  if (place.isFile) {
    // The file alone, opened from its directory as the walk opens files.
    searcher.begin(1);
    const std::size_t slash = place.start.rfind('/');
    const std::string dirPath = slash == std::string::npos ? "" : place.start.substr(0, slash);
    platform::containedDirectory dir;
    if (!platform::openContainedDirectory({workingDir, pathFromUtf8(dirPath), settingsOutOfReach()}, dir))
      searcher.file(0, dir, pathFromUtf8(place.start.substr(slash + 1)), place.start);
    treeSearchResult out = searcher.result();
    out.searchedFiles = place.lets(place.start);  // looked at, if not read
    return out;
  }
  options.visitor = &searcher;
  if (options.threads == 0) options.threads = std::min(platform::usableProcessors(), maxSearchThreads);
  const auto walked = walkWorkspace(workingDir, pathFromUtf8(place.start), false, stop, options);
  if (!walked) return fail(walkFailure(place, walked.error()));
  treeSearchResult out = searcher.result();
  out.stoppedAtLimit = walked->stoppedAtLimit;
  out.stopped = walked->stopped;
  return out;
}

}  // namespace tolvo
