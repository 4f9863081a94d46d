/*
 * Keeps the previous state of a file, directory or link before a tool changes it, and puts that
 * state back on request. beforeWrite and beforeChange describe the coming change and pass it to
 * keep, which stores a copy of a file's bytes, journals one line and adds the change to the
 * running turn. undo walks a turn's changes backwards and touches an entry only while it still
 * holds what the change left. The journal repeats what turns_ holds, so that the constructor can
 * rebuild the turns in a later run. The recording calls must come before the change itself, with
 * beginTurn between turns.
 */
#include "store/undo_store.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/config.h"
#include "platform/contained_edits.h"
#include "platform/files.h"
#include "store/session_paths.h"
#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/paths.h"

namespace tolvo {
namespace fs = std::filesystem;
namespace {

constexpr const char* journalName = "journal.jsonl";

// FNV-1a: enough to tell whether a file still holds what was written.
std::uint64_t contentHash(std::string_view bytes) {
  // These hashes are stored in the journal and compared in later runs, so a different function or
  // start value would make older copies look damaged.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    // The cast keeps a byte above 0x7f from being sign-extended where char is signed, which would
    // flip the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

undoTurn turnNumbered(long long number) {
  undoTurn turn;
  turn.number = number;
  return turn;
}

std::string hexName(std::uint64_t value) {
  // Sixteen digits for 64 bits, and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// The inverse of hexName: "1f" gives 1 * 16 + 15 = 31. Any other character, an upper-case digit
// included, makes the whole value 0, so a damaged hash in the journal matches only content that
// hashes to 0.
std::uint64_t fromHex(std::string_view text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return 0;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::optional<std::string> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives nullopt, while an empty one gives an empty string; the
  // callers depend on that difference.
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// A line appended to the journal, made owner-only when it is new.
Status appendLine(const fs::path& path, const std::string& line) {
  std::error_code error;
  if (!fs::exists(path, error)) return platform::writePrivateFile(path, line);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  // Cleared first, so that the message below does not report the reason of some earlier failure.
  errno = 0;
  // The flush makes a failed write show here rather than in the destructor, where nobody would see
  // it.
  if (out && out.write(line.data(), static_cast<std::streamsize>(line.size())).flush()) return {};
  return fail("could not write " + utf8FromPath(path) + ": " + (errno ? std::strerror(errno) : "the write failed"));
}

std::string turnLine(long long number, const std::function<void(json::Writer&)>& members) {
  std::string out;
  json::Writer writer(out);
  writer.beginObject().key("turn").integer(number);
  members(writer);
  writer.endObject();
  // The line feed marks the line as whole: readJournal drops a last line that lacks it.
  out.push_back('\n');
  return out;
}

// What the file at `target` holds now, as far as an undo needs to know.
struct fileNow {
  // The hash stays 0 when the size is neither the one before nor the one after the write.
  // restoreWrite compares sizes first, so that 0 is not mistaken for a real hash.
  bool exists = false;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

// Reached as the write reached it: below its working directory, never
// through a link that leads out, whatever was swapped in since. The content
// is hashed only when its size is one of the two that matter.
Result<fileNow> inspect(const keptWrite& write) {
  // The larger of the two sizes is enough to read: a longer file has changed anyway, and its
  // content need not be looked at.
  const auto file = platform::readContained(pathFromUtf8(write.root), pathFromUtf8(write.relative),
                                            std::max(write.afterSize, write.beforeSize), settingsOutOfReach());
  if (!file) return file.error();
  if (!file->exists) return fileNow{};
  fileNow now{true, file->size, 0};
  if (now.size == write.afterSize || (write.existed && now.size == write.beforeSize))
    now.hash = contentHash(file->head);
  return now;
}

// The reason of a contained operation that failed, for the user.
std::string undoFailureText(const platform::containedError& failed) {
  using kind = platform::containedError::kind;
  if (failed.what == kind::outside) return "the path leads outside the working directory";
  if (failed.what == kind::refused) return "it is the settings file";
  return failed.reason;
}

}  // namespace

undoStore::undoStore(fs::path dir, noticeSink notice, undoLimits limits)
    : dir_(std::move(dir)), notice_(std::move(notice)), limits_(limits) {
  readJournal();
}

// Replays the journal line by line into turns_. A line that does not parse or has a member of the
// wrong type is skipped and the rest is still read.
void undoStore::readJournal() {
  const auto text = readBytes(dir_ / journalName);
  if (!text) return;
  // One parser serves all lines. A parsed document lives only until the next parse, so what is
  // kept from it is copied into strings first.
  simdjson::dom::parser parser;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // torn by a crash: that write was never made
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    auto document = json::parseDocument(parser, line);
    json::DomObject object;
    long long number = 0;
    // simdjson returns an error code here, so a true value from get means that the line is not an
    // object.
    if (!document || document->get_object().get(object) || !json::readInt64(object, "turn", number) || number < 1)
      continue;
    // New turns are numbered from here. Reusing a number would mix two turns in the journal and
    // give their copies the same names.
    lastNumber_ = std::max(lastNumber_, number);
    // A turn's lines need not be together: an undo is recorded later.
    auto found = std::find_if(turns_.begin(), turns_.end(), [&](const undoTurn& t) { return t.number == number; });
    if (found == turns_.end()) found = turns_.insert(turns_.end(), turnNumbered(number));
    undoTurn& turn = *found;

    bool undone = false, forgotten = false;
    std::string tool, notKept;
    if (!json::readBool(object, "undone", undone) || !json::readBool(object, "forgotten", forgotten) ||
        !json::readString(object, "tool", tool) || !json::readString(object, "notKept", notKept))
      continue;
    // The flags only ever turn on: a line that does not mention them cannot bring back a turn that
    // an earlier line ended.
    turn.undone = turn.undone || undone;
    turn.forgotten = turn.forgotten || forgotten;
    if (!tool.empty()) turn.notUndone.push_back(tool);
    if (!notKept.empty()) turn.notKept.push_back(notKept);
    std::string relative;
    // Lines for a tool, an unkept file, an undone or a forgotten turn carry no path and are
    // finished at this point.
    if (!json::readString(object, "path", relative) || relative.empty()) continue;
    keptWrite write;
    write.relative = relative;
    long long mode = 0, beforeSize = 0, afterSize = 0;
    std::string beforeHash, afterHash;
    if (!json::readString(object, "root", write.root) || !json::readBool(object, "existed", write.existed) ||
        !json::readInt64(object, "mode", mode) || !json::readString(object, "copy", write.copy) ||
        !json::readInt64(object, "beforeSize", beforeSize) || !json::readString(object, "beforeHash", beforeHash) ||
        !json::readInt64(object, "afterSize", afterSize) || !json::readString(object, "afterHash", afterHash) ||
        !json::readString(object, "beforeKind", write.beforeKind) ||
        !json::readString(object, "beforeTarget", write.beforeTarget) ||
        !json::readString(object, "afterKind", write.afterKind) ||
        !json::readString(object, "afterTarget", write.afterTarget))
      continue;
    write.mode = static_cast<unsigned>(mode);
    write.beforeSize = static_cast<std::uint64_t>(beforeSize);
    write.beforeHash = fromHex(beforeHash);
    write.afterSize = static_cast<std::uint64_t>(afterSize);
    write.afterHash = fromHex(afterHash);
    turn.writes.push_back(std::move(write));
  }
  // Counted after the whole journal is read, since the line that ends a turn comes after its
  // writes. If turn 1 kept 3 MB and was undone later, and turn 2 kept 2 MB, the sum is 2 MB.
  for (const undoTurn& turn : turns_) {
    if (turn.undone || turn.forgotten) continue;
    for (const keptWrite& write : turn.writes)
      if (write.existed) keptBytes_ += write.beforeSize;
  }
}

// Only closes the running turn. The next one is made by currentTurn when something is recorded, so
// a turn that changes nothing takes no number and leaves no line.
void undoStore::beginTurn() { turnOpen_ = false; }

// The reference points into turns_ and holds only until another turn is added. After a resume no
// turn is open, so new changes never join a turn read from the journal.
undoTurn& undoStore::currentTurn() {
  if (!turnOpen_) {
    turns_.push_back(turnNumbered(++lastNumber_));
    turnOpen_ = true;
  }
  return turns_.back();
}

// A failure here does not stop the change or the undo: turns_ still holds the record for the rest
// of this run.
void undoStore::record(const std::string& line) {
  Status written = makePrivateDir(dir_);
  if (written) written = appendLine(dir_ / journalName, line);
  // Said once until it works again, not for every write of the session.
  if (!written && !journalFailing_)
    notice_("the undo journal could not be written, so /undo will not reach this after a resume: " +
            written.error().message);
  journalFailing_ = !written;
}

// Returns a copy, which stays valid when the store changes. A turn that has no writes, only names
// in notKept or notUndone, counts as well.
std::optional<undoTurn> undoStore::lastTurn() const {
  for (auto it = turns_.rbegin(); it != turns_.rend(); ++it)
    if (!it->undone && !it->forgotten) return *it;
  return std::nullopt;
}

bool undoStore::canUndoWrite(const fs::path& root, const fs::path& relative) {
  // Only the size is needed, so no content is asked for.
  const auto file = platform::readContained(root, relative, 0, settingsOutOfReach());
  // Nothing to keep, or a write that fails anyway.
  if (!file || !file->exists) return true;
  return file->size <= limits_.fileBytes;
}

// The entries stay in turn.writes, so the caller must mark the turn undone or forgotten; otherwise
// its bytes would be subtracted again later.
void undoStore::dropCopies(const undoTurn& turn) {
  for (const keptWrite& write : turn.writes) {
    if (!write.existed) continue;
    std::error_code error;
    fs::remove(dir_ / write.copy, error);
    // Bounded by the sum itself, because an unsigned value would wrap around below zero.
    keptBytes_ -= std::min<std::uintmax_t>(keptBytes_, write.beforeSize);
  }
}

// Counts the running turn alone, since makeRoom can drop the copies of older ones. With a limit of
// 64 MB and 10 MB in the running turn, 54 MB are left even if older turns hold 50 MB. A running
// turn beyond the limit gives 0.
std::uintmax_t undoStore::roomForCopies() const {
  std::uintmax_t kept = 0;
  if (turnOpen_)
    for (const keptWrite& write : turns_.back().writes)
      if (write.existed) kept += write.beforeSize;
  return limits_.totalBytes - std::min(kept, limits_.totalBytes);
}

// Drops whole turns, oldest first, until the new copy fits. With a limit of 64 MB, 60 MB kept and
// 6 MB to come, dropping an oldest turn of 5 MB is enough: 55 + 6 = 61.
void undoStore::makeRoom(std::uintmax_t bytes) {
  for (undoTurn& turn : turns_) {
    if (keptBytes_ + bytes <= limits_.totalBytes) return;
    // Undone and forgotten turns have no bytes left in the sum. The last turn is spared only while
    // it is open; once closed it can give way like the others.
    if (turn.undone || turn.forgotten || (turnOpen_ && &turn == &turns_.back())) continue;
    dropCopies(turn);
    turn.forgotten = true;
    record(turnLine(turn.number, [](json::Writer& w) { w.key("forgotten").boolean(true); }));
  }
}

void undoStore::keep(keptWrite write, const platform::containedFile* file, unsigned mode, bool withinRoom) {
  // Opens the turn if need be, before makeRoom runs, so that makeRoom spares it and the copy can
  // carry its number.
  const long long number = currentTurn().number;
  // Names the file instead of keeping it. An empty reason means that a limit was passed: the user
  // gets no notice, but the turn still lists the file. Such a file never enters writes, so undo
  // does not touch it.
  const auto notKept = [&](const std::string& why) {
    if (!why.empty()) notice_("could not keep " + write.relative + " for /undo: " + why);
    currentTurn().notKept.push_back(write.relative);
    record(turnLine(number, [&](json::Writer& w) { w.key("notKept").string(write.relative); }));
  };
  if (file && file->exists) {
    // The bytes read are checked as well as the reported size, because they are what would be
    // stored.
    if (file->size > limits_.fileBytes || file->head.size() > limits_.fileBytes) return notKept("");
    // A command that deletes a large tree keeps copies only within the room
    // of all copies: past it the rest is named, not kept. (A write is kept
    // whatever the running turn holds.)
    if (withinRoom && file->head.size() > roomForCopies()) return notKept("");
    const std::string& bytes = file->head;
    makeRoom(bytes.size());
    write.existed = true;
    write.mode = mode;
    // Size and hash describe the bytes copied, so that an undo can check the copy against them.
    write.beforeSize = bytes.size();
    write.beforeHash = contentHash(bytes);
    // The second write of turn 3 gets "3-2". Writes without a copy take a position too, so names
    // within a turn do not repeat.
    write.copy = std::to_string(number) + "-" + std::to_string(currentTurn().writes.size() + 1);
    Status kept = makePrivateDir(dir_);
    // The copy is written before its journal line, so a crash in between leaves a copy nobody
    // refers to rather than a line without its copy.
    if (kept) kept = platform::writePrivateFile(dir_ / write.copy, bytes);
    if (!kept) return notKept(kept.error().message);
    keptBytes_ += bytes.size();
  }
  // readJournal looks these members up by name, so both places must change together. Hashes are
  // written as text because they can exceed the signed 64-bit range that the sizes are cast to.
  record(turnLine(number, [&](json::Writer& w) {
    w.key("root").string(write.root).key("path").string(write.relative).key("existed").boolean(write.existed);
    w.key("mode").integer(write.mode).key("copy").string(write.copy);
    w.key("beforeSize")
        .integer(static_cast<std::int64_t>(write.beforeSize))
        .key("beforeHash")
        .string(hexName(write.beforeHash));
    w.key("afterSize")
        .integer(static_cast<std::int64_t>(write.afterSize))
        .key("afterHash")
        .string(hexName(write.afterHash));
    w.key("beforeKind").string(write.beforeKind).key("beforeTarget").string(write.beforeTarget);
    w.key("afterKind").string(write.afterKind).key("afterTarget").string(write.afterTarget);
  }));
  // Moved last, since the lambdas above still read it. The position in writes is the order that
  // undo later reverses.
  currentTurn().writes.push_back(std::move(write));
}

// Leaves beforeKind and afterKind empty, which is how undo tells a plain write from another
// change. A file that does not exist yet is recorded too, with existed false, so that undo removes
// it.
void undoStore::beforeWrite(const fs::path& root, const fs::path& relative, std::string_view content) {
  keptWrite write;
  write.root = utf8FromPath(root);
  write.relative = utf8FromPath(relative);
  write.afterSize = content.size();
  write.afterHash = contentHash(content);
  // Read as the write will reach it: what lies outside or is no regular
  // file is never copied, and the write fails there anyway.
  const auto file = platform::readContained(root, relative, limits_.fileBytes + 1, settingsOutOfReach());
  if (!file) return;
  std::error_code error;
  // keep uses these bits only when the file exists; for a missing one they mean nothing.
  const fs::file_status status = fs::status(root / relative, error);
  keep(std::move(write), &*file, static_cast<unsigned>(status.permissions() & fs::perms::mask), false);
}

void undoStore::beforeChange(const fs::path& root, const fs::path& relative, changedEntry after,
                             std::string_view linkTarget) {
  keptWrite write;
  write.root = utf8FromPath(root);
  write.relative = utf8FromPath(relative);
  // Never empty, so undo sends this record to restoreChange.
  write.afterKind = after == changedEntry::none ? "none" : after == changedEntry::directory ? "directory" : "link";
  write.afterTarget = std::string(linkTarget);
  platform::containedStatus now;
  const auto looked = platform::statContained({root, relative, settingsOutOfReach()}, now);
  using type = platform::containedEntry::type;
  // statContained returns an error when it fails, so a set value means the entry could not be
  // looked at. Such an entry, or one of another type, is only named.
  if (looked || (now.exists && now.what == type::other)) {
    currentTurn().notKept.push_back(write.relative);
    record(turnLine(currentTurn().number, [&](json::Writer& w) { w.key("notKept").string(write.relative); }));
    return;
  }
  if (now.exists && now.what == type::directory) {
    write.beforeKind = "directory";
    // Set here because keep stores a mode only together with a file's copy.
    write.mode = now.mode;
  } else if (now.exists && now.what == type::link) {
    write.beforeKind = "link";
    write.beforeTarget = now.linkTarget;
  } else if (now.exists) {
    const auto file = platform::readContained(root, relative, limits_.fileBytes + 1, settingsOutOfReach());
    if (file) return keep(std::move(write), &*file, now.mode, true);
  }
  keep(std::move(write), nullptr, now.mode, true);
}

void undoStore::effectNotUndone(std::string_view tool) {
  undoTurn& turn = currentTurn();
  // A tool is listed once per turn, however often it ran, both in memory and in the journal.
  for (const std::string& seen : turn.notUndone)
    if (seen == tool) return;
  turn.notUndone.emplace_back(tool);
  record(turnLine(turn.number, [&](json::Writer& w) { w.key("tool").string(tool); }));
}

// Compares the file with both recorded states before it changes anything. done.what starts as
// restored, and that stands when the final write succeeds.
restoredFile undoStore::restoreWrite(const keptWrite& write) const {
  using outcome = restoredFile::outcome;
  restoredFile done;
  done.relative = write.relative;
  // The undo goes through the same door as the write: a directory or file
  // swapped for a link since then leads nowhere outside.
  const platform::containedPlace place{pathFromUtf8(write.root), pathFromUtf8(write.relative), settingsOutOfReach()};
  const auto now = inspect(write);
  // When the write left the content as it was, this and asBefore are both true; the file is then
  // put back anyway, along with its recorded mode.
  const bool asWritten = now && now->exists && now->size == write.afterSize && now->hash == write.afterHash;
  // For a file that did not exist before, being absent now is enough.
  const bool asBefore = now && now->exists == write.existed &&
                        (!write.existed || (now->size == write.beforeSize && now->hash == write.beforeHash));
  if (!now) {
    done.what = outcome::failed;
    done.reason = now.error().message;
  } else if (!asWritten && asBefore) {
    done.what = outcome::alreadyBefore;
  } else if (!asWritten) {
    done.what = outcome::changedSince;
    done.reason = now->exists ? "it was changed after the write" : "it was removed after the write";
  } else if (!write.existed) {
    const auto removed = platform::removeContained(place);
    done.what = removed ? outcome::failed : outcome::removed;
    if (removed) done.reason = undoFailureText(*removed);
  } else if (const auto copy = readBytes(dir_ / write.copy); !copy || contentHash(*copy) != write.beforeHash) {
    // The copy is checked before the file is opened for writing, so a damaged one does not replace
    // the present content.
    done.what = outcome::failed;
    done.reason = "its kept copy is missing or damaged";
  } else if (const auto put = platform::writeContained(
                 {place.root, place.relative, *copy, static_cast<fs::perms>(write.mode), place.refusedFiles, true})) {
    done.what = outcome::failed;
    done.reason = undoFailureText(*put);
  }
  return done;
}

// The counterpart of restoreWrite for changes where a directory, a link or nothing stands on one
// side. Here too done.what remains restored unless a branch sets it.
restoredFile undoStore::restoreChange(const keptWrite& write) const {
  using outcome = restoredFile::outcome;
  restoredFile done;
  done.relative = write.relative;
  const platform::containedPlace place{pathFromUtf8(write.root), pathFromUtf8(write.relative), settingsOutOfReach()};
  const auto failed = [&](std::string reason) {
    done.what = outcome::failed;
    done.reason = std::move(reason);
    return done;
  };
  platform::containedStatus now;
  if (auto looked = platform::statContained(place, now)) return failed(undoFailureText(*looked));
  using type = platform::containedEntry::type;
  // Tells whether the entry now matches a recorded state; a kind other than the three named means
  // a file. Its size is compared first, so content is read only when it could match.
  const auto holds = [&](const std::string& kind, const std::string& target, std::uint64_t size, std::uint64_t hash) {
    if (kind == "none") return !now.exists;
    if (kind == "directory") return now.exists && now.what == type::directory;
    if (kind == "link") return now.exists && now.what == type::link && now.linkTarget == target;
    if (!now.exists || now.what != type::file || now.size != size) return false;
    const auto file =
        platform::readContained(place.root, place.relative, static_cast<std::size_t>(size), place.refusedFiles);
    return file && file->exists && contentHash(file->head) == hash;
  };
  // Gives the empty kinds a name. A deleted file has existed true and an empty beforeKind, which
  // gives "file" before and "none" after; a new directory gives "none" and "directory".
  const std::string beforeKind = write.beforeKind.empty() ? (write.existed ? "file" : "none") : write.beforeKind;
  const std::string afterKind = write.afterKind.empty() ? "file" : write.afterKind;
  // The mode decides for directories: one changed from 0755 to 0700 is a directory before and
  // after, and only its bits show that there is something to undo.
  if (holds(beforeKind, write.beforeTarget, write.beforeSize, write.beforeHash) &&
      (beforeKind != "directory" || now.mode == write.mode)) {
    done.what = outcome::alreadyBefore;
    return done;
  }
  if (!holds(afterKind, write.afterTarget, write.afterSize, write.afterHash)) {
    done.what = outcome::changedSince;
    done.reason = now.exists ? "it was changed after the command" : "it was removed after the command";
    return done;
  }
  // What the change left goes first, unless it stays as it is (a directory
  // whose bits change back).
  if (now.exists && !(beforeKind == "directory" && afterKind == "directory"))
    if (auto removed = platform::removeEntryContained(place)) return failed(undoFailureText(*removed));
  std::optional<platform::containedError> put;
  if (beforeKind == "none") {
    done.what = outcome::removed;
  } else if (beforeKind == "directory") {
    put = platform::makeDirectoryContained(place, write.mode);
  } else if (beforeKind == "link") {
    put = platform::makeLinkContained(place, write.beforeTarget);
  } else if (const auto copy = readBytes(dir_ / write.copy); !copy || contentHash(*copy) != write.beforeHash) {
    return failed("its kept copy is missing or damaged");
  } else {
    put = platform::writeContained(
        {place.root, place.relative, *copy, static_cast<fs::perms>(write.mode), place.refusedFiles, true});
  }
  if (put) return failed(undoFailureText(*put));
  return done;
}

// An unknown number, or a turn already undone or forgotten, gives an empty list and changes
// nothing.
std::vector<restoredFile> undoStore::undo(long long number) {
  std::vector<restoredFile> outcomes;
  undoTurn* turn = nullptr;
  for (undoTurn& candidate : turns_)
    if (candidate.number == number) turn = &candidate;
  if (!turn || turn->undone || turn->forgotten) return outcomes;

  // Newest first, because each record expects the state that its own change left. If a file went
  // from A to B to C, the second record finds C and puts back B, then the first finds B and puts
  // back A. In the other order the first would find C and report a later change. It also empties a
  // new directory before removing it.
  for (auto it = turn->writes.rbegin(); it != turn->writes.rend(); ++it)
    outcomes.push_back(it->beforeKind.empty() && it->afterKind.empty() ? restoreWrite(*it) : restoreChange(*it));
  // Only after the loop, which reads the copies. They go whatever the outcomes were, as the turn
  // cannot be undone twice.
  dropCopies(*turn);
  turn->undone = true;
  // Closes the turn if it is still running, so that later changes open a new one instead of
  // joining a turn that lastTurn and undo pass over.
  if (turnOpen_ && turn == &turns_.back()) turnOpen_ = false;
  record(turnLine(number, [](json::Writer& w) { w.key("undone").boolean(true); }));
  return outcomes;
}

}  // namespace tolvo
