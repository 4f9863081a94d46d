#pragma once
// The Windows side of the contained operations. Each step of the path is
// opened as what it is (a link as a link, never through it) and kept open
// without sharing deletion, so that neither it nor the link it is can be
// renamed or removed while the operation is under way; a link is followed
// only when the place it leads to, by its handle's final path, lies below
// the root's final path. Just before a write's rename every handle's final
// path is compared again with the one it had. Each step calls
// beforeContainedStep just before it opens the entry.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/owned_handle_win.h"

namespace tolvo::platform {

// The handle's final path ("\\?\C:\dir\file"), without a trailing
// separator; empty when the system cannot give it.
std::wstring finalPathOf(HANDLE handle);

class containedWalk {
 public:
  // Opens the root; the walk starts there.
  std::optional<containedError> start(const std::filesystem::path& root, bool createDirectories = true);
  // One directory further down, made when missing if the walk makes
  // directories; "." stays, ".." goes up as long as that stays below the
  // root.
  std::optional<containedError> step(const std::wstring& name);
  // The final entry, which becomes the target: a link to a file below the
  // root is followed to that file.
  std::optional<containedError> finish(const std::wstring& name);

  // The directory the walk stands in: the root, or where the steps led.
  const std::wstring& currentDir() const { return current_; }
  const std::wstring& targetDir() const { return targetDir_; }
  const std::wstring& targetName() const { return targetName_; }
  // Whether the target is one of `refused`: the same file, or the same
  // name in the same directory.
  bool isRefused(const std::vector<std::filesystem::path>& refused) const;
  // Whether the directory the walk stands in (the target's, once it has
  // one) is one of `refused` that are directories, or lies below one.
  bool insideRefusedDirectory(const std::vector<std::filesystem::path>& refused) const;
  // Whether a file whose final path is `made` lies in the target directory
  // and every handle on the way still has the final path it had.
  bool stillInPlace(const std::wstring& made) const;

 private:
  struct heldStep {
    ownedHandle handle;
    std::wstring finalPath;
  };

  bool create_ = true;
  std::wstring root_;
  std::wstring current_;
  std::vector<heldStep> held_;
  std::wstring targetDir_;
  std::wstring targetName_;
};

}  // namespace tolvo::platform
