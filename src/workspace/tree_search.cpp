#include "workspace/tree_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/config.h"
#include "platform/files.h"
#include "util/paths.h"

namespace tolvo {
namespace {

// Two threads: one reads while the other searches, and the machine keeps a
// core for everything else.
constexpr unsigned searchThreads = 2;

}  // namespace

std::vector<fileMatches> searchTree(const std::filesystem::path& workingDir, const std::vector<std::string>& files,
                                    const textSearch& search, std::size_t keptBytes) {
  std::vector<fileMatches> results(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> kept{0};
  const std::vector<std::filesystem::path> refused{pathFromUtf8(configPath())};

  const auto work = [&] {
    // The files come in path order, so the directory opened for one mostly
    // serves the next ones too.
    platform::containedDirectory dir;
    bool dirOpen = false;
    std::string_view dirPath;  // the directory `dir` is, while open
    std::string text;          // room kept from file to file
    for (std::size_t index = next++; index < files.size(); index = next++) {
      const std::string_view path = files[index];
      const std::size_t slash = path.rfind('/');
      const bool nested = slash != std::string_view::npos;
      const std::string_view parent = nested ? path.substr(0, slash) : std::string_view();
      const std::string_view name = nested ? path.substr(slash + 1) : path;
      if (!dirOpen || parent != dirPath) {
        dirPath = parent;
        dirOpen = !platform::openContainedDirectory({workingDir, pathFromUtf8(parent), refused}, dir);
      }
      // The settings file, links that lead out and whatever is no regular
      // file are refused by the door; they are simply not searched, nor is
      // a file that went missing since the walk.
      platform::containedReader file;
      if (!dirOpen || dir.openFile(pathFromUtf8(name), file) || !file.readHead(maxSearchedFileBytes, text)) continue;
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
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < std::min<unsigned>(searchThreads, static_cast<unsigned>(files.size())); ++i)
    helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  return results;
}

}  // namespace tolvo
