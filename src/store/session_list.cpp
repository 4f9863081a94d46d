/*
 * Finds kept sessions by scanning a directory of transcripts, or by turning an id into a path.
 * Listing takes two passes: the cheap one reads just the header of each file to match the working
 * directory and notes its write time, then, after sorting, the costly one loads whole transcripts
 * until enough are gathered. Nothing is cached, so each call reads the disk anew.
 */
#include "store/session_list.h"

#include <algorithm>

#include "store/session_paths.h"
#include "store/transcript_reader.h"
#include "util/paths.h"

namespace tolvo {
namespace {

std::string firstLineOf(const Message& message) {
  if (message.Content.empty() && !message.Images.empty()) return "(an image)";
  return message.Content.substr(0, message.Content.find('\n'));
}

// The session's first request as the user typed it, even after a compaction
// put a summary in its place.
std::string firstUserLine(const loadedTranscript& loaded) {
  if (loaded.firstRequest) return firstLineOf(*loaded.firstRequest);
  for (const Message& message : loaded.conversation)
    if (message.Role == "user") return firstLineOf(message);
  return "";
}

struct candidate {
  std::filesystem::path path;
  std::filesystem::file_time_type changed;
};

}  // namespace

std::vector<sessionSummary> listSessions(const std::filesystem::path& dir, std::string_view workingDir,
                                         std::size_t limit) {
  std::vector<candidate> mine;
  std::error_code error;
  // A directory that cannot be opened gives an empty list; an error midway ends the scan and keeps
  // what was found so far.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".jsonl" || !isSessionId(utf8FromPath(path.stem()))) continue;
    const auto header = readTranscriptHeader(path);
    if (!header || header->workingDir != workingDir) continue;
    std::error_code timeError;
    const auto changed = it->last_write_time(timeError);
    if (!timeError) mine.push_back({path, changed});
  }
  // Newest first; ids (which begin with the start) settle ties.
  std::sort(mine.begin(), mine.end(), [](const candidate& a, const candidate& b) {
    return a.changed != b.changed ? a.changed > b.changed : a.path > b.path;
  });

  std::vector<sessionSummary> sessions;
  for (const candidate& found : mine) {
    // Counts loaded sessions, not candidates, so an unreadable transcript gives up its place: with
    // a limit of 2 and the newest unreadable, the second and third are returned.
    if (sessions.size() >= limit) break;
    const auto loaded = loadTranscript(found.path);
    if (!loaded) continue;
    const std::size_t messages = loaded->conversation.size();
    // Takes off the system message; the guard keeps an empty conversation from wrapping the
    // unsigned count.
    sessions.push_back({utf8FromPath(found.path.stem()), found.path, found.changed, firstUserLine(*loaded),
                        messages > 0 ? messages - 1 : 0});
  }
  return sessions;
}

std::optional<std::filesystem::path> findSession(const std::filesystem::path& dir, std::string_view id) {
  if (!isSessionId(id)) return std::nullopt;
  const std::filesystem::path path = transcriptPath(dir, id);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

}  // namespace tolvo
