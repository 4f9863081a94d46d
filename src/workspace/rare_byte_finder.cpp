/*
 * Finds a needle by scanning for its least common byte and comparing the rest only where that byte
 * turns up, so most of the text is passed over by a fast byte scan. The exact search uses memchr;
 * the one for either case looks for two bytes at once. A finder made for either case may hold only
 * a piece of the needle, so its hits are candidates and not full matches.
 */
#include "workspace/rare_byte_finder.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define TOLVO_FINDER_SSE2 1
#include <emmintrin.h>
#else
#define TOLVO_FINDER_SSE2 0
#endif

namespace tolvo {
namespace {

// Printable bytes and blanks, the most frequent first, as counted in the
// system's C and C++ headers; a byte not listed is rarer than all of them.
constexpr std::string_view byFrequency =
    " e_tnsiroa\ncdlSEpf*uT)(,hINOLCmRAP/kgyv0-bMD;x#.1FG\tXUB'2w:5VK9H3<=>Y64\"8{}z\\&W7q[]j@JQ|+Z!`%?$";

// A blank scores highest, the last byte listed scores 1, and an unlisted byte 0.
std::size_t commonness(char c) {
  const std::size_t rank = byFrequency.find(c);
  return rank == std::string_view::npos ? 0 : byFrequency.size() - rank;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// How often text holds a byte in either case.
std::size_t commonnessAnyCase(char c) {
  // A byte without case is counted once, a letter as the sum of both its forms.
  return commonness(lowerAscii(c)) + (upperAscii(c) != lowerAscii(c) ? commonness(upperAscii(c)) : 0);
}

// The first place at or after `from` that holds `a` or `b`; npos when none.
std::size_t findEither(std::string_view text, std::size_t from, char a, char b) {
  std::size_t at = from;
#if TOLVO_FINDER_SSE2
  const __m128i first = _mm_set1_epi8(a), second = _mm_set1_epi8(b);
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // Bit i of the mask stands for byte i of the block, so the lowest set bit is the first hit: a
    // mask of 8 means offset 3.
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)));
    if (hits != 0) {
      int offset = 0;
      while (!(hits & (1 << offset))) ++offset;
      return at + static_cast<std::size_t>(offset);
    }
  }
#endif
  // Takes the last bytes, fewer than 16, or the whole text where SSE2 is not available.
  for (; at < text.size(); ++at)
    if (text[at] == a || text[at] == b) return at;
  return std::string_view::npos;
}

}  // namespace

// In "size_t" the z is the rarest, at index 2, so a z found at 10 puts the start at 8. On a tie
// the earlier byte stays.
rareByteFinder::rareByteFinder(std::string_view needle) : needle_(needle) {
  for (std::size_t i = 1; i < needle_.size(); ++i)
    if (commonness(needle_[i]) < commonness(needle_[rare_])) rare_ = i;
}

rareByteFinder rareByteFinder::anyCase(std::string_view needle) {
  rareByteFinder finder;
  finder.anyCase_ = true;
  // ASCII folding cannot cover these bytes. The needle stays empty, and find then offers each
  // place as a candidate.
  for (const char c : needle)
    if (static_cast<unsigned char>(c) >= 0x80) return finder;
  std::string_view best;
  for (std::size_t start = 0; start < needle.size();) {
    // Unicode folds the Kelvin sign to k and the long s to s, so those letters may stand in the
    // text as other bytes. The needle is split at them and the longest piece kept: "task_count"
    // leaves "_count".
    std::size_t end = start;
    while (end < needle.size() && std::string_view("kKsS").find(needle[end]) == std::string_view::npos) ++end;
    if (end - start > best.size()) best = needle.substr(start, end - start);
    start = end + 1;
  }
  for (const char c : best) finder.needle_.push_back(lowerAscii(c));
  for (std::size_t i = 1; i < finder.needle_.size(); ++i)
    if (commonnessAnyCase(finder.needle_[i]) < commonnessAnyCase(finder.needle_[finder.rare_])) finder.rare_ = i;
  return finder;
}

std::size_t rareByteFinder::find(std::string_view text, std::size_t from) const {
  // Must come before both searches, which read needle_[rare_].
  if (needle_.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (anyCase_) return findAnyCase(text, from);
  // The rare byte of a match starting at from can be no earlier than this, so found - rare_ never
  // falls below from.
  for (std::size_t at = from + rare_; at < text.size();) {
    const void* hit = std::memchr(text.data() + at, needle_[rare_], text.size() - at);
    if (!hit) break;
    const std::size_t found = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const std::size_t start = found - rare_;
    // The length is checked first so that memcmp stays inside the text.
    if (text.size() - start >= needle_.size() && std::memcmp(text.data() + start, needle_.data(), needle_.size()) == 0)
      return start;
    // Moves one byte past the hit and not past the needle, so an overlapping match is not missed.
    at = found + 1;
  }
  return std::string_view::npos;
}

std::size_t rareByteFinder::findAnyCase(std::string_view text, std::size_t from) const {
  const char lower = needle_[rare_], upper = upperAscii(lower);
  for (std::size_t at = from + rare_; at < text.size();) {
    const std::size_t found = findEither(text, at, lower, upper);
    if (found == std::string_view::npos) break;
    const std::size_t start = found - rare_;
    bool same = text.size() - start >= needle_.size();
    // The needle is already in lower case, so only the text is folded; same also stops the loop
    // when too little text is left.
    for (std::size_t i = 0; same && i < needle_.size(); ++i) same = lowerAscii(text[start + i]) == needle_[i];
    if (same) return start;
    at = found + 1;
  }
  return std::string_view::npos;
}

}  // namespace tolvo
