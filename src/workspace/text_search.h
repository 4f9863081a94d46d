#pragma once
// A regular expression over the text of one file at a time, line by line
// in effect but run on the whole buffer: RE2 takes linear time whatever
// the pattern, so no pattern the model writes can hang the search.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "workspace/rare_byte_finder.h"

namespace re2 {
class RE2;
}

namespace tolvo {

// Bytes of a matching line kept; longer lines are cut and marked.
inline constexpr std::size_t maxMatchLineBytes = 300;

struct matchingLine {
  std::size_t number;  // from 1
  std::string text;    // without its line end, cut at maxMatchLineBytes
};

class textSearch {
 public:
  // Fails with RE2's own description when the pattern does not compile.
  static Result<textSearch> compile(std::string_view pattern, bool ignoreCase);
  textSearch(textSearch&&) noexcept;
  textSearch& operator=(textSearch&&) noexcept;
  ~textSearch();

  // Calls `found` for each line of `text` that holds a match, in order,
  // until it returns false; returns how many lines matched up to then.
  // Matches never span lines. Safe to call from several threads at once.
  template <class onLine>
  std::size_t search(std::string_view text, onLine found) const {
    std::size_t count = 0;
    forEachLine(text, [&](std::size_t number, std::string_view line) {
      ++count;
      return found(number, line);
    });
    return count;
  }

 private:
  textSearch() = default;
  // Calls back with each matching line whole; stops when it returns false.
  template <class onLine>
  void forEachLine(std::string_view text, onLine found) const;
  // A place in the next line from `from` on that holds a match (not
  // necessarily where the match begins); npos when there is none.
  std::size_t nextMatch(std::string_view text, std::size_t from) const;
  static std::size_t countLineFeeds(std::string_view text);

  std::unique_ptr<re2::RE2> regex_;
  rareByteFinder literal_;  // the pattern when it is plain text matched with case
  // Text every match holds, when the pattern shows one: only lines that
  // hold it are given to the expression.
  rareByteFinder required_;
};

// The longest run of plain text that every match of `pattern` must hold,
// read from its top level (outside groups and classes, not made optional
// by a quantifier); empty when there is none or the pattern sets flags.
std::string requiredText(std::string_view pattern);

// A line cut for a result: at most maxMatchLineBytes, not inside a
// character, " …" after a cut; a carriage return at its end dropped.
std::string shownLine(std::string_view line);

template <class onLine>
void textSearch::forEachLine(std::string_view text, onLine found) const {
  std::size_t number = 1;
  std::size_t counted = 0;  // line feeds before this offset are counted
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t at = nextMatch(text, from);
    if (at == std::string_view::npos) return;
    // The place after the last line feed begins no line of its own.
    if (at == text.size() && (text.empty() || text.back() == '\n')) return;
    const std::size_t lineStart = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
    std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    number += countLineFeeds(text.substr(counted, lineStart - counted));
    counted = lineStart;
    if (!found(number, text.substr(lineStart, lineEnd - lineStart))) return;
    from = lineEnd + 1;
  }
}

}  // namespace tolvo
