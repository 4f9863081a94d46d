#pragma once
// Errors are values: an operation returns Result<T>, holding either its value
// or an Error whose message is already worded for the user and whose kind is
// what callers branch on (never the message).
#include <string>
#include <utility>
#include <variant>

namespace tolvo {

// What went wrong, as far as a caller decides anything by it.
enum class errorKind {
  other,       // nothing a caller tells apart
  endOfInput,  // the input ended: no more lines will come
  stopped,     // the user stopped the work (Ctrl+C or the overlay's banner)
  io,          // reading or writing failed
  network,     // the service could not be reached, or did not answer in time
  service,     // the service answered with an error status
};

struct Error {
  std::string message;
  errorKind kind = errorKind::other;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }
inline Error fail(errorKind kind, std::string message) { return Error{std::move(message), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// An operation with no value: success, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tolvo
