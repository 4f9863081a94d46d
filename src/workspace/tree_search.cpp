#include "workspace/tree_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/config.h"
#include "platform/files.h"
#include "util/paths.h"
#include "workspace/directory_cursor.h"

namespace tolvo {
namespace {

// Two threads: one reads while the other searches, and the machine keeps a
// core for everything else.
constexpr unsigned searchThreads = 2;

std::string_view directoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The files of one directory that follow each other in path order: a
// worker takes a run at a time and finds the directory once for all of it.
struct run {
  std::size_t begin, end;
};

std::vector<run> runsOf(const std::vector<std::string>& files) {
  std::vector<run> runs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (runs.empty() || directoryOf(files[i]) != directoryOf(files[i - 1])) runs.push_back({i, i});
    runs.back().end = i + 1;
  }
  return runs;
}

}  // namespace

std::vector<fileMatches> searchTree(const std::filesystem::path& workingDir, const std::vector<std::string>& files,
                                    const textSearch& search, std::size_t keptBytes, const cancelContext& stop) {
  std::vector<fileMatches> results(files.size());
  const std::vector<run> runs = runsOf(files);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> kept{0};
  const std::vector<std::filesystem::path> refused = settingsOutOfReach();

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
        if (dir->openFile(pathFromUtf8(name), file) || !file.readHead(maxSearchedFileBytes, text)) continue;
        if (std::memchr(text.data(), 0, text.size())) continue;  // binary
        fileMatches& out = results[index];
        out.partly = text.size() < file.size();
        std::size_t keptHere = 0;
        out.count = search.search(text, [&](std::size_t number, std::string_view line) {
          // Each file may fill a result alone; all together hold a few times that.
          if (keptHere < keptBytes && kept.load(std::memory_order_relaxed) < 4 * keptBytes) {
            out.kept.push_back({number, shownLine(line)});
            const std::size_t cost = out.kept.back().text.size() + files[index].size() + 16;
            keptHere += cost;
            kept += cost;
          }
          return true;
        });
      }
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < std::min<unsigned>(searchThreads, static_cast<unsigned>(runs.size())); ++i)
    helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  return results;
}

}  // namespace tolvo
