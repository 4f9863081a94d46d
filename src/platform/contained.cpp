// What the contained operations share on every platform.
#include <algorithm>
#include <utility>

#include "platform/files.h"

namespace tolvo::platform {
namespace fs = std::filesystem;

namespace {

// Built on first use and shared by the walks of this process; empty means no test is listening.
std::function<void(const fs::path&)>& stepHook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

}  // namespace

scopedContainedStepHook::scopedContainedStepHook(std::function<void(const fs::path&)> hook) {
  stepHook() = std::move(hook);
}

// Clears the hook instead of putting an earlier one back, so a nested instance would leave none
// set after it ends.
scopedContainedStepHook::~scopedContainedStepHook() { stepHook() = nullptr; }

void beforeContainedStep(const fs::path& name) {
  if (const auto& hook = stepHook()) hook(name);
}

containedReader::~containedReader() { close(); }

// The source is left with `closed`, so only one of the two readers closes the handle; its size
// stays behind and means nothing once open() is false.
containedReader::containedReader(containedReader&& other) noexcept
    : handle_(std::exchange(other.handle_, closed)), size_(other.size_) {}

containedReader& containedReader::operator=(containedReader&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, closed);
    size_ = other.size_;
  }
  return *this;
}

// Takes ownership of the handle. What the reader held before is closed first, so one reader can
// serve many files in turn.
void containedReader::adopt(std::intptr_t handle, std::uint64_t size) {
  close();
  handle_ = handle;
  size_ = size;
}

Status containedReader::readHead(std::size_t limit, std::string& into) {
  // The minimum is taken in 64 bits before narrowing, so a huge size cannot wrap where size_t is
  // smaller. A size of 10 and a limit of 4 give room for 4 bytes.
  into.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, limit)));
  std::size_t filled = 0;
  while (filled < into.size()) {
    const auto got = read(into.data() + filled, into.size() - filled);
    if (!got) return got.error();
    if (*got == 0) break;  // it shrank meanwhile
    filled += *got;
  }
  // Cuts off the part never filled: with room for 10 bytes and the end of the file met after 7,
  // `into` keeps 7.
  into.resize(filled);
  return {};
}

containedDirectory::~containedDirectory() { close(); }

containedDirectory::containedDirectory(containedDirectory&& other) noexcept
    : place_(std::move(other.place_)),
      refused_(std::move(other.refused_)),
      handle_(std::exchange(other.handle_, closed)) {}

containedDirectory& containedDirectory::operator=(containedDirectory&& other) noexcept {
  if (this != &other) {
    close();
    place_ = std::move(other.place_);
    refused_ = std::move(other.refused_);
    handle_ = std::exchange(other.handle_, closed);
  }
  return *this;
}

Result<containedFile> readContained(const fs::path& root, const fs::path& relative, std::size_t limit,
                                    const std::vector<fs::path>& refusedFiles) {
  containedReader file;
  if (auto failed = openContained({root, relative, refusedFiles}, file)) {
    using kind = containedError::kind;
    if (failed->missing()) return containedFile{};  // the file, or a directory on the way, is still to be made
    if (failed->what == kind::outside) return fail("the path leads outside the working directory");
    if (failed->what == kind::refused) return fail("it is a file the tools do not read");
    return fail(failed->reason);
  }
  // The size is the whole file's, whatever the limit: 10 bytes read with a limit of 4 give size 10
  // and a head of 4 bytes.
  containedFile found{true, file.size(), {}};
  if (auto read = file.readHead(limit, found.head); !read) return read.error();
  return found;
}

}  // namespace tolvo::platform
