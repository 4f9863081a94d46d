#pragma once
// An owned Windows HANDLE, closed when it goes out of scope.
#include <windows.h>

#include <utility>

namespace tolvo::platform {

class ownedHandle {
 public:
  ownedHandle() = default;
  explicit ownedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~ownedHandle() { reset(); }
  ownedHandle(ownedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ownedHandle& operator=(ownedHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ownedHandle(const ownedHandle&) = delete;
  ownedHandle& operator=(const ownedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool open() const { return handle_ != nullptr; }
  // Hands the handle over; it is no longer closed here.
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (handle_) CloseHandle(handle_);
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace tolvo::platform
