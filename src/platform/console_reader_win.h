#pragma once
// Standard input read from a Windows console, as UTF-8 (Windows builds
// only). The console call itself is a parameter, so that tests can play
// what the console does.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace tolvo::platform {

// One ReadConsoleW: reads up to `capacity` UTF-16 units into `units`, stores
// the count in `*count`, returns FALSE on failure with the reason in
// GetLastError.
using consoleReadCall = std::function<BOOL(wchar_t* units, DWORD capacity, DWORD* count)>;

// Hands out the console's input as UTF-8 in pieces of any size.
class consoleReader {
 public:
  explicit consoleReader(consoleReadCall read) : read_(std::move(read)) {}

  // Up to `size` bytes; blocks until some arrive. Returns the count, 0 at
  // the end of input (Ctrl+Z at the start of a read, or a read that gives
  // nothing without being cut short by Ctrl+C), -1 on an error.
  long read(char* buffer, std::size_t size);

  // Drops what was read from the console but not handed out yet; says
  // whether there was any. May be called while a read waits on another task.
  bool discard();

 private:
  consoleReadCall read_;
  std::mutex mutex_;       // guards the two below; never held during the console call
  std::string pending_;    // converted, not yet handed out
  std::wstring heldUnit_;  // the first half of a character whose second is still to come
};

}  // namespace tolvo::platform
