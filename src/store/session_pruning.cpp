/*
 * Deletes old sessions from the folder by age, number and total size. One pass over the folder
 * merges each session's transcript and undo copies into one entry; the entries are sorted newest
 * first, and a second pass keeps or removes each. The order matters, because the running count and
 * total decide from which session on the older ones go.
 */
#include "store/session_pruning.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "store/session_paths.h"
#include "util/paths.h"

namespace tolvo {
namespace fs = std::filesystem;
namespace {

struct keptSession {
  std::string id;
  fs::file_time_type changed;
  std::uintmax_t bytes = 0;
};

std::uintmax_t bytesUnder(const fs::path& path) {
  std::error_code error;
  // symlink_status looks at the path itself, so a link is not measured here as the file it points
  // to.
  if (fs::is_regular_file(fs::symlink_status(path, error))) return fs::file_size(path, error);
  std::uintmax_t total = 0;
  for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) total += it->file_size(sizeError);
  }
  return total;
}

}  // namespace

std::size_t pruneSessions(const fs::path& dir, const pruneRule& rule, std::string_view keepId, fs::file_time_type now) {
  // A session is its transcript, its undo copies, or both (copies alone
  // when transcripts are off).
  std::map<std::string, keptSession> byId;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string id = utf8FromPath(it->path().stem());
    const fs::path extension = it->path().extension();
    if ((extension != ".jsonl" && extension != ".undo") || !isSessionId(id)) continue;
    std::error_code timeError;
    const auto changed = it->last_write_time(timeError);
    if (timeError) continue;
    // The first of a session's two entries creates the record with 0 bytes and the second finds it
    // again. Sizes add up and the later change time wins, so fresh undo copies also keep an older
    // transcript young.
    keptSession& session = byId.try_emplace(id, keptSession{id, changed, 0}).first->second;
    session.changed = std::max(session.changed, changed);
    session.bytes += bytesUnder(it->path());
  }
  std::vector<keptSession> sessions;
  for (auto& [id, session] : byId) sessions.push_back(std::move(session));
  std::sort(sessions.begin(), sessions.end(), [](const keptSession& a, const keptSession& b) {
    return a.changed != b.changed ? a.changed > b.changed : a.id > b.id;
  });

  std::size_t kept = 0, removed = 0;
  std::uintmax_t total = 0;
  bool full = false;  // once one did not fit, every older one goes too
  for (const keptSession& session : sessions) {
    const bool young = now - session.changed <= rule.maxAge;
    // With a 256 MB limit and sessions of 200, 100 and 10 MB, the first stays, the second would
    // make 300 and sets full, and the third goes too although it would fit.
    full = full || kept >= rule.maxSessions || total + session.bytes > rule.maxTotalBytes;
    // The session in use is counted like the others, so it takes up room even when it is kept
    // against the rule.
    if (session.id == keepId || (young && !full)) {
      ++kept;
      total += session.bytes;
      continue;
    }
    std::error_code removeError;
    const bool copiesGone = fs::remove_all(undoCopiesPath(dir, session.id), removeError) > 0;
    // The transcript's removal stands left of ||, so it runs whether or not copies were removed;
    // the other way round it could be skipped. A session with both parts counts once.
    if (fs::remove(transcriptPath(dir, session.id), removeError) || copiesGone) ++removed;
  }
  return removed;
}

}  // namespace tolvo
