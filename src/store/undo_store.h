#pragma once
// What /undo puts back: before each approved write, the file's previous
// state is kept in the session's own folder (a copy of its bytes and its
// mode, or the fact that it did not exist), together with what was
// written. A journal in the folder records it all, so a resumed session
// can still walk back through the turns of an earlier run.
//
// The limits: a file larger than 4 MB is not kept (its write cannot be
// undone, and its approval question says so), and the copies of one session
// together stay within 64 MB: the oldest turns' copies give way to newer ones.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/undo_port.h"
#include "platform/files.h"

namespace tolvo {

struct undoLimits {
  std::uintmax_t fileBytes = 4u << 20;    // one file's copy
  std::uintmax_t totalBytes = 64u << 20;  // every copy of the session
};

struct keptWrite {
  std::string root;      // the working directory of the write, UTF-8
  std::string relative;  // the path below it, as the tool walked it
  bool existed = false;
  unsigned mode = 0;  // permission bits of the file it replaced
  std::string copy;   // the copy's name in the folder, when it existed
  std::uint64_t beforeSize = 0, beforeHash = 0;
  std::uint64_t afterSize = 0, afterHash = 0;
  // For a change other than a write: what was there when it was not a file
  // ("directory" or "link", with the link's target; mode holds a
  // directory's bits), and what the change left instead of a file ("none",
  // "directory", "link" and its target). Empty: a file, as for every write.
  std::string beforeKind, beforeTarget;
  std::string afterKind, afterTarget;

  // Whether there was an entry before, of any kind.
  bool hadEntry() const { return existed || !beforeKind.empty(); }
};

struct undoTurn {
  long long number = 0;
  std::vector<keptWrite> writes;       // in the order they happened
  std::vector<std::string> notKept;    // files written without a copy (too large, or the copy failed)
  std::vector<std::string> notUndone;  // tools that ran with effects nothing undoes
  bool undone = false;
  bool forgotten = false;  // its copies gave way to newer ones
};

struct restoredFile {
  enum class outcome {
    restored,       // the previous content and mode are back
    removed,        // it did not exist before the write
    alreadyBefore,  // it is as it was before the write (the write did not happen)
    changedSince,   // it changed after the write: left alone
    failed,         // it could not be put back
  };
  std::string relative;
  outcome what = outcome::restored;
  std::string reason;  // for changedSince and failed
};

class undoStore final : public undoPort {
 public:
  // Says one sentence to the user (a copy that could not be kept, a
  // journal that could not be written); never ends the session.
  using noticeSink = std::function<void(const std::string& sentence)>;

  // The store in `dir` (made, owner-only, with the first copy); a journal
  // there from an earlier run is read back.
  undoStore(std::filesystem::path dir, noticeSink notice, undoLimits limits = {});

  // The writes from now on belong to a new turn.
  void beginTurn();

  // The newest turn that has not been undone and still has its copies.
  std::optional<undoTurn> lastTurn() const;

  // Puts back the writes of turn `number`, newest first; a file changed
  // since the write is left alone. The turn counts as undone afterwards.
  std::vector<restoredFile> undo(long long number);

  bool canUndoWrite(const std::filesystem::path& root, const std::filesystem::path& relative) override;
  void beforeWrite(const std::filesystem::path& root, const std::filesystem::path& relative,
                   std::string_view content) override;
  void beforeChange(const std::filesystem::path& root, const std::filesystem::path& relative, changedEntry after,
                    std::string_view linkTarget) override;
  std::filesystem::path keptAsideDir() const override { return dir_ / "kept"; }
  std::uintmax_t roomForCopies() const override;
  void effectNotUndone(std::string_view tool) override;

 private:
  undoTurn& currentTurn();
  void record(const std::string& line);
  void makeRoom(std::uintmax_t bytes);
  // Puts back what one write replaced, or what one other change did.
  restoredFile restoreWrite(const keptWrite& write) const;
  restoredFile restoreChange(const keptWrite& write) const;
  void dropCopies(const undoTurn& turn);
  void readJournal();
  // Records `write` with a copy of `file` (when there is one, with its
  // permission bits `mode`); a file too large, beyond the room for copies
  // when `withinRoom`, or not copied is named instead.
  void keep(keptWrite write, const platform::containedFile* file, unsigned mode, bool withinRoom);

  std::filesystem::path dir_;
  noticeSink notice_;
  undoLimits limits_;
  std::vector<undoTurn> turns_;
  bool turnOpen_ = false;  // the last of turns_ is the running turn
  long long lastNumber_ = 0;
  std::uintmax_t keptBytes_ = 0;
  bool journalFailing_ = false;
};

}  // namespace tolvo
