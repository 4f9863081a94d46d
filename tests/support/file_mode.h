#pragma once
// The permission bits of a file as the system keeps them (POSIX), for tests
// of the modes the program gives what it makes.
#include <filesystem>

namespace tolvo::test {

// The file's mode bits (07777); a failure to look fails the test.
unsigned modeOf(const std::filesystem::path& path);

}  // namespace tolvo::test
