#pragma once
// The boundary of the file tools: every path the model gives must name a
// place inside the current working directory, and never the settings file.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tolvo {

// A path the model gave, checked against the working directory.
struct workspacePath {
  // Where it leads now: absolute, with "." and ".." resolved and symbolic
  // links followed as far as the path exists.
  std::filesystem::path resolved;
  // The path as written, relative to the working directory and cleaned
  // lexically ("." for the working directory itself): what a write walks
  // again, link by link, when it happens.
  std::filesystem::path relative;
  // The path leads to the working directory itself ("." or "sub/..", or a
  // link to it).
  bool isWorkingDir = false;
};

// Checks `path`. A path that is not absolute is relative to `workingDir`
// (an absolute path); on Windows so is "\x", and "C:x" when C is the
// working directory's drive. Fails with "no path given" for a blank path, with a
// message naming the path in quoted form when it holds a control character
// (a NUL would cut it short in the system's calls, a carriage return or an
// escape would disguise it on the screen), "could not read the working
// directory" when `workingDir` is empty, or "<path> is outside the working
// directory (<dir>)" when either the path as written or the place it
// resolves to lies outside. Nothing need exist yet.
Result<workspacePath> checkWorkspacePath(std::string_view path, const std::filesystem::path& workingDir);

// "<path> is outside the working directory (<dir>)".
std::string outsideMessage(std::string_view path, const std::filesystem::path& workingDir);

// The resolved location of checkWorkspacePath.
Result<std::filesystem::path> safePath(std::string_view path, const std::filesystem::path& workingDir);

// Whether `resolved` (a resolved location) is the settings file, which holds
// the API key: the same file however it is reached, or its name while it
// does not exist yet.
bool isSettingsFile(const std::filesystem::path& resolved);

// Whether `resolved` is the settings folder or lies in it (kept
// conversations, undo copies, history): by name, as the path leads there.
bool isInSettingsFolder(const std::filesystem::path& resolved);

}  // namespace tolvo
