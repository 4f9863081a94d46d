#pragma once
// Servers started without a reasoning parser leave a thinking model's
// thoughts in the content, between <think> and </think> at its start. This
// splits such content, fragment by fragment, into the thinking and the
// answer; where the fragments were cut makes no difference.
#include <string>
#include <string_view>

namespace tolvo {

inline constexpr std::string_view thinkOpenTag = "<think>";
inline constexpr std::string_view thinkCloseTag = "</think>";

class inlineThinking {
 public:
  struct pieces {
    std::string thinking;
    std::string answer;
  };

  // What of `fragment` (and of what was held back before it) is now known
  // to be thinking or answer. Content that does not begin with <think>
  // (white space aside) is all answer; the white space after </think> is
  // dropped. Only a possible beginning of a tag is held back, so a split
  // UTF-8 sequence never is.
  pieces feed(std::string_view fragment);
  // The content has ended: what was held back. Thinking without </think>
  // stays thinking; a beginning of <think> that never finished is answer.
  pieces finish();

 private:
  enum class state { opening, thinking, afterClose, plain };
  void split(pieces& out);

  state state_ = state::opening;
  std::string held_;  // white space and part of <think>, or part of </think>
};

}  // namespace tolvo
