#include "workspace/tree_search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/config.h"
#include "platform/files.h"
#include "platform/processors.h"
#include "util/paths.h"
#include "workspace/directory_cursor.h"

namespace tolvo {
namespace {

// One thread per processor the process may use, up to a bound, and one
// for every few dozen files at most: starting a thread costs about what
// reading and searching that many small files does.
constexpr unsigned maxSearchThreads = 32;
constexpr std::size_t filesPerSearchThread = 32;

unsigned searchThreadsFor(std::size_t files) {
  const unsigned usable = std::min(platform::usableProcessors(), maxSearchThreads);
  return static_cast<unsigned>(std::clamp<std::size_t>(files / filesPerSearchThread, 1, usable));
}

std::string_view directoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Up to runFiles files of one directory that follow each other in path
// order: a worker takes a run at a time and finds the directory once for all
// of it, and a large directory still gives every worker a share.
constexpr std::size_t runFiles = 64;

struct run {
  std::size_t begin, end;
};

std::vector<run> runsOf(const std::vector<std::string>& files) {
  std::vector<run> runs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (runs.empty() || runs.back().end - runs.back().begin == runFiles ||
        directoryOf(files[i]) != directoryOf(files[i - 1]))
      runs.push_back({i, i});
    runs.back().end = i + 1;
  }
  return runs;
}

// Files larger than this are read by at most largeReadsAtOnce threads at a
// time, so that the memory of the reads stays a few times the largest file
// whatever the number of threads; the others go on with smaller files.
constexpr std::uint64_t largeReadBytes = 4u << 20;
constexpr unsigned largeReadsAtOnce = 2;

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

}  // namespace

std::vector<fileMatches> searchTree(const std::filesystem::path& workingDir, const std::vector<std::string>& files,
                                    const textSearch& search, std::size_t keptBytes, const cancelContext& stop) {
  std::vector<fileMatches> results(files.size());
  const std::vector<run> runs = runsOf(files);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> kept{0};
  const std::vector<std::filesystem::path> refused = settingsOutOfReach();
  const unsigned threads = std::min(searchThreadsFor(files.size()), static_cast<unsigned>(runs.size()));
  largeReadGate gate;

  const auto searchText = [&](const std::string& text, std::uint64_t fileSize, const std::string& path,
                              fileMatches& out) {
    out.partly = text.size() < fileSize;
    std::size_t keptHere = 0;
    out.count = search.search(text, [&](std::size_t number, std::string_view line) {
      // Each file may fill a result alone; all together hold a few times
      // that, and the room of one more file for every thread, so that a file
      // early in path order is not starved by those searched beside it.
      if (keptHere < keptBytes && kept.load(std::memory_order_relaxed) < (threads + 4) * keptBytes) {
        out.kept.push_back({number, shownLine(line)});
        const std::size_t cost = out.kept.back().text.size() + path.size() + 16;
        keptHere += cost;
        kept += cost;
      }
      return true;
    });
  };
  const auto work = [&] {
    directoryCursor cursor(workingDir, refused);
    std::string text;  // room kept from file to file
    for (std::size_t at = next++; at < runs.size(); at = next++) {
      const std::string_view dirPath = directoryOf(files[runs[at].begin]);
      const platform::containedDirectory* dir = cursor.at(dirPath);
      if (!dir) continue;
      for (std::size_t index = runs[at].begin; index < runs[at].end && !stop.cancelled(); ++index) {
        // The settings file, links that lead out and whatever is no regular
        // file are refused by the door; they are simply not searched, nor is
        // a file that went missing since the walk.
        platform::containedReader file;
        const std::string_view name = std::string_view(files[index]).substr(dirPath.empty() ? 0 : dirPath.size() + 1);
        if (dir->openFile(pathFromUtf8(name), file)) continue;
        const bool large = file.size() > largeReadBytes;
        if (large) gate.enter();
        const bool readable = file.readHead(maxSearchedFileBytes, text) && !std::memchr(text.data(), 0, text.size());
        if (readable) searchText(text, file.size(), files[index], results[index]);  // else binary
        if (large) {
          // The large file's room goes back before the gate lets another in.
          std::string().swap(text);
          gate.leave();
        }
      }
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads that did start share the work
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return results;
}

}  // namespace tolvo
