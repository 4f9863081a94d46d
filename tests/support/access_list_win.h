#pragma once
// Reading a file's Windows access list in tests (Windows builds only).
#include <filesystem>
#include <set>
#include <string>

namespace tolvo::test {

// The SIDs (string form) that the access list of `path` allows anything;
// inherited entries included, so access passed down from a parent shows.
std::set<std::wstring> allowedOn(const std::filesystem::path& path);

// The current user's SID and the system account's: exactly those that an
// owner-only file or folder allows.
std::set<std::wstring> userAndSystem();

}  // namespace tolvo::test
