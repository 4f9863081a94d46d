#pragma once
// The limit on a tool's result text: at most its first 20000 bytes, then a
// note with the full length. Texts are built piece by piece and only the
// part that can be shown is kept, so a result over gigabytes of output
// needs no more memory than the result itself.
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvo {

inline constexpr std::size_t outputBudgetBytes = 20000;

class budgetedText {
 public:
  void append(std::string_view piece);
  void appendRepeated(char c, std::uint64_t count);
  // The full length of everything appended.
  std::uint64_t size() const { return size_; }
  // The text within the budget: whole when it fits, otherwise its first
  // 20000 bytes (possibly inside a character) and "\n… truncated (N bytes
  // total)".
  std::string result() const;

 private:
  std::string kept_;
  std::uint64_t size_ = 0;
};

// The budget applied to a complete text.
std::string withinBudget(std::string_view text);

}  // namespace tolvo
