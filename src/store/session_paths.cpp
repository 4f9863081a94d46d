/*
 * Defines how sessions are named and where their files lie. An id is made from the UTC timestamp
 * text plus random digits, and isSessionId accepts exactly that shape, so the two must change
 * together. The path functions join whatever id they get without checking it, which leaves the
 * check to their callers.
 */
#include "store/session_paths.h"

#include <cstdio>
#include <random>

#include "core/config.h"
#include "platform/files.h"
#include "util/strings.h"

namespace tolvo {
namespace {

constexpr std::string_view transcriptSuffix = ".jsonl";
constexpr std::string_view undoSuffix = ".undo";

// Lower case only, matching the %04x that newSessionId prints.
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

std::optional<std::filesystem::path> sessionsDir() {
  const auto settings = settingsDir();
  if (!settings) return std::nullopt;
  return *settings / "sessions";
}

std::string newSessionId(std::chrono::system_clock::time_point start) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  const std::string stamp = utcTimestamp(start);  // 2026-12-17T01:50:00Z
  char id[32];
  // Picks the digits out of the timestamp by fixed offsets: year at 0, month at 5, day at 8, then
  // hour, minute and second at 11, 14 and 17. A change to utcTimestamp's layout would break this.
  // The mask keeps the random part to four digits, so an id has 20 characters.
  std::snprintf(id, sizeof id, "%.4s%.2s%.2s-%.2s%.2s%.2s-%04x", stamp.c_str(), stamp.c_str() + 5, stamp.c_str() + 8,
                stamp.c_str() + 11, stamp.c_str() + 14, stamp.c_str() + 17,
                static_cast<unsigned>(generator() & 0xffffu));
  return id;
}

bool isSessionId(std::string_view text) {
  constexpr std::string_view shape = "dddddddd-dddddd-xxxx";
  // Equal length is checked first, so the loop can index both strings with i.
  if (text.size() != shape.size()) return false;
  // Checks the form alone, not the calendar: 99999999-999999-ffff passes, while
  // 20261217-015000-3FA9 fails for its capitals.
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' && !isAsciiDigit(text[i])) return false;
    if (shape[i] == 'x' && !isHexDigit(text[i])) return false;
    if (shape[i] == '-' && text[i] != '-') return false;
  }
  return true;
}

std::filesystem::path transcriptPath(const std::filesystem::path& dir, std::string_view id) {
  return dir / (std::string(id) + std::string(transcriptSuffix));
}

std::filesystem::path undoCopiesPath(const std::filesystem::path& dir, std::string_view id) {
  return dir / (std::string(id) + std::string(undoSuffix));
}

std::string utcTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the earlier second and day, even before 1970, so the remainder is never
  // negative. For 01:50:00 it is 6600 seconds, which hh_mm_ss splits into 1, 50 and 0.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss clock(seconds - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

Status makePrivateDir(const std::filesystem::path& dir) {
  // A failure here is returned as it is, and the access to dir is then not changed.
  if (auto made = platform::createPrivateDirectories(dir); !made) return made;
  return platform::restrictToOwner(dir);
}

}  // namespace tolvo
