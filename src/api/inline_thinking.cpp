/*
 * Runs a four-state machine over text that comes in fragments. feed() appends each fragment to
 * held_, split() moves what is decided into the pieces and leaves an undecided tail behind, and
 * finish() hands out that tail. The state only moves forward, from opening to plain either
 * directly or by way of thinking and afterClose. Once split() has returned in plain, held_ is
 * empty, so feed() can pass later fragments straight through.
 */
#include "api/inline_thinking.h"

#include <algorithm>

namespace tolvo {
namespace {

constexpr std::string_view blanks = " \n\r\t";

// The length of the longest end of `text` that begins `tag`, short of the
// whole tag.
std::size_t partialTagAtEnd(std::string_view text, std::string_view tag) {
  // Tries the longest end first: for </think>, "x</th" gives 4. The tag must not be empty, or
  // size() - 1 wraps.
  for (std::size_t length = std::min(text.size(), tag.size() - 1); length > 0; --length)
    if (tag.starts_with(text.substr(text.size() - length))) return length;
  return 0;
}

}  // namespace

inlineThinking::pieces inlineThinking::feed(std::string_view fragment) {
  pieces out;
  if (state_ == state::plain) {
    out.answer = fragment;
    return out;
  }
  held_.append(fragment);
  split(out);
  return out;
}

void inlineThinking::split(pieces& out) {
  for (;;) {
    switch (state_) {
      case state::opening: {
        const std::size_t start = std::min(held_.find_first_not_of(blanks), held_.size());
        const std::string_view body = std::string_view(held_).substr(start);
        // An empty body passes this test too, so leading blanks stay held until something follows
        // them.
        if (body.size() < thinkOpenTag.size() && thinkOpenTag.starts_with(body)) return;  // undecided yet
        if (!body.starts_with(thinkOpenTag)) {
          // held_ is left whole here, so blanks before an ordinary answer are kept.
          state_ = state::plain;
          continue;
        }
        held_.erase(0, start + thinkOpenTag.size());
        state_ = state::thinking;
        continue;
      }
      case state::thinking: {
        const std::size_t close = held_.find(thinkCloseTag);
        if (close == std::string::npos) {
          const std::size_t shown = held_.size() - partialTagAtEnd(held_, thinkCloseTag);
          out.thinking.append(held_, 0, shown);
          held_.erase(0, shown);
          return;
        }
        out.thinking.append(held_, 0, close);
        held_.erase(0, close + thinkCloseTag.size());
        state_ = state::afterClose;
        continue;
      }
      case state::afterClose: {
        const std::size_t start = held_.find_first_not_of(blanks);
        if (start == std::string::npos) {
          held_.clear();
          return;
        }
        held_.erase(0, start);
        state_ = state::plain;
        continue;
      }
      case state::plain:
        out.answer.append(held_);
        held_.clear();
        return;
    }
  }
}

inlineThinking::pieces inlineThinking::finish() {
  pieces out;
  if (state_ == state::thinking) out.thinking = std::move(held_);
  else if (state_ != state::afterClose) out.answer = std::move(held_);
  held_.clear();
  return out;
}

}  // namespace tolvo
