#pragma once
// An owned POSIX file descriptor, closed when it goes out of scope.
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace tolvo::platform {

class fileDescriptor {
 public:
  fileDescriptor() = default;
  explicit fileDescriptor(int fd) : fd_(fd) {}
  ~fileDescriptor() { reset(); }
  fileDescriptor(fileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  fileDescriptor& operator=(fileDescriptor&& other) noexcept {
    if (this != &other) adopt(std::exchange(other.fd_, -1));
    return *this;
  }
  fileDescriptor(const fileDescriptor&) = delete;
  fileDescriptor& operator=(const fileDescriptor&) = delete;

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Hands the descriptor over; it is no longer closed here.
  int release() { return std::exchange(fd_, -1); }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A pipe whose ends are closed in started programs; false when none can be made.
inline bool makePipe(fileDescriptor& readEnd, fileDescriptor& writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd.adopt(ends[0]);
  writeEnd.adopt(ends[1]);
  return true;
}

}  // namespace tolvo::platform
