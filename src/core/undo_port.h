#pragma once
// Where a write keeps what it replaces, so that the user can take it back:
// the file tools call it, the session keeps the copies.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tolvo {

// What a change other than a write leaves at its place.
enum class changedEntry { none, directory, link };

class undoPort {
 public:
  virtual ~undoPort() = default;

  // Whether a write of `relative` below `root` could be undone: the file is
  // missing or small enough to be kept. The approval question says so
  // when it could not.
  virtual bool canUndoWrite(const std::filesystem::path& root, const std::filesystem::path& relative) = 0;

  // Called after the user's yes and just before the file is written with
  // `content`: keeps its present state (content and mode, or that there
  // was none) and what is about to be written, so that an undo can tell
  // whether the file changed since. A file too large to keep, or a copy
  // that cannot be made, is reported by the keeper; the write goes ahead.
  virtual void beforeWrite(const std::filesystem::path& root, const std::filesystem::path& relative,
                           std::string_view content) = 0;

  // Called after the user's yes and just before a change other than a
  // file's new bytes (a command's, applied from its preview): the entry at
  // `relative` is removed (none), made a directory or given a directory's
  // new permission bits (directory), or made a link holding `linkTarget`
  // (link). Keeps what is there now, never following a link (a file's
  // content and mode, a directory's mode, a link's target, or that there
  // was nothing), so that an undo can put it back while the place still
  // holds what the change left.
  virtual void beforeChange(const std::filesystem::path& root, const std::filesystem::path& relative,
                            changedEntry after, std::string_view linkTarget) = 0;

  // How many bytes of copies the running turn may still keep for changes
  // other than writes (beforeChange): what lies beyond is not kept, and so
  // not undone.
  virtual std::uintmax_t roomForCopies() const = 0;

  // Where what a change could not put in place is kept for the user (a
  // command's version of a file the user changed meanwhile), beside the
  // copies.
  virtual std::filesystem::path keptAsideDir() const = 0;

  // A tool with effects that cannot be undone (a command) ran.
  virtual void effectNotUndone(std::string_view tool) = 0;
};

}  // namespace tolvo
