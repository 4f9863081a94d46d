#include "util/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>

namespace tolvo {
namespace {

using lineId = std::uint32_t;

// Each distinct line gets a number, so the search compares numbers.
struct numberedTexts {
  std::vector<lineId> before;
  std::vector<lineId> after;
};

numberedTexts numbered(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after) {
  std::unordered_map<std::string_view, lineId> ids;
  ids.reserve(before.size() + after.size());
  const auto number = [&](const std::vector<std::string_view>& lines) {
    std::vector<lineId> out;
    out.reserve(lines.size());
    for (const std::string_view line : lines)
      out.push_back(ids.try_emplace(line, static_cast<lineId>(ids.size())).first->second);
    return out;
  };
  numberedTexts texts;
  texts.before = number(before);
  texts.after = number(after);
  return texts;
}

// The shortest edit from a to b as one mark per line of the result of
// walking both: context for a line they share, removed for one of a,
// added for one of b. Myers' greedy search: for each number of edits d, the
// furthest point reached on every diagonal k = x - y; the furthest points
// of every d are kept to walk the edit back from the end.
class shortestEdit {
 public:
  shortestEdit(std::span<const lineId> a, std::span<const lineId> b, const diffLimits& limits)
      : a_(a), b_(b), limits_(limits) {}

  std::optional<std::vector<diffMark>> run() {
    // Only lines added or only lines removed: no search needed, however
    // many there are.
    if (a_.empty() || b_.empty()) {
      std::vector<diffMark> marks(a_.size(), diffMark::removed);
      marks.insert(marks.end(), b_.size(), diffMark::added);
      return marks;
    }
    const auto n = static_cast<std::int64_t>(a_.size());
    const auto m = static_cast<std::int64_t>(b_.size());
    const std::int64_t maxD = std::min<std::int64_t>(n + m, static_cast<std::int64_t>(limits_.maxEdits));
    // furthest[k + offset]: the furthest x on diagonal k for the current d.
    const std::int64_t offset = maxD + 1;
    std::vector<std::int64_t> furthest(static_cast<std::size_t>(2 * offset + 1), 0);
    const auto at = [&](std::int64_t k) -> std::int64_t& { return furthest[static_cast<std::size_t>(k + offset)]; };
    std::size_t steps = 0;
    for (std::int64_t d = 0; d <= maxD; ++d) {
      for (std::int64_t k = -d; k <= d; k += 2) {
        std::int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
        std::int64_t y = x - k;
        while (x < n && y < m && a_[static_cast<std::size_t>(x)] == b_[static_cast<std::size_t>(y)]) ++x, ++y, ++steps;
        at(k) = x;
        if (x >= n && y >= m) return walkBack(d, n, m);
        if (++steps > limits_.maxSteps) return std::nullopt;
      }
      std::vector<lineId>& kept = trace_.emplace_back();
      kept.reserve(static_cast<std::size_t>(d) + 1);
      for (std::int64_t k = -d; k <= d; k += 2) kept.push_back(static_cast<lineId>(at(k)));
    }
    return std::nullopt;
  }

 private:
  // The furthest x on diagonal k after d edits (k in -d..d, same parity).
  std::int64_t keptAt(std::int64_t d, std::int64_t k) const {
    return trace_[static_cast<std::size_t>(d)][static_cast<std::size_t>((k + d) / 2)];
  }

  std::vector<diffMark> walkBack(std::int64_t edits, std::int64_t x, std::int64_t y) const {
    std::vector<diffMark> reversed;
    for (std::int64_t d = edits; d > 0; --d) {
      const std::int64_t k = x - y;
      const bool down = k == -d || (k != d && keptAt(d - 1, k - 1) < keptAt(d - 1, k + 1));
      const std::int64_t fromK = down ? k + 1 : k - 1;
      const std::int64_t fromX = keptAt(d - 1, fromK);
      const std::int64_t fromY = fromX - fromK;
      // The edit goes from (fromX, fromY) one step down or right; a run of
      // shared lines follows it up to (x, y).
      const std::int64_t editX = down ? fromX : fromX + 1;
      for (; x > editX; --x, --y) reversed.push_back(diffMark::context);
      reversed.push_back(down ? diffMark::added : diffMark::removed);
      x = fromX;
      y = fromY;
    }
    for (; x > 0; --x) reversed.push_back(diffMark::context);
    return {reversed.rbegin(), reversed.rend()};
  }

  std::span<const lineId> a_;
  std::span<const lineId> b_;
  const diffLimits& limits_;
  // Positions fit a line number: the texts have fewer lines than that.
  std::vector<std::vector<lineId>> trace_;
};

// Groups the marks of a whole edit into hunks with `context` lines around
// each change; changes closer than twice that share a hunk.
std::vector<diffHunk> hunksOf(const std::vector<diffMark>& marks, const std::vector<std::string_view>& before,
                              const std::vector<std::string_view>& after, std::size_t context) {
  // Where each mark's line stands in the two texts.
  std::vector<std::size_t> oldAt(marks.size() + 1), newAt(marks.size() + 1);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    oldAt[i + 1] = oldAt[i] + (marks[i] != diffMark::added ? 1 : 0);
    newAt[i + 1] = newAt[i] + (marks[i] != diffMark::removed ? 1 : 0);
  }
  std::vector<diffHunk> hunks;
  std::size_t i = 0;
  while (i < marks.size()) {
    while (i < marks.size() && marks[i] == diffMark::context) ++i;
    if (i == marks.size()) break;
    const std::size_t first = i >= context ? i - context : 0;
    // The hunk runs on while the next change is near enough.
    std::size_t end = i;
    for (;;) {
      while (end < marks.size() && marks[end] != diffMark::context) ++end;
      std::size_t next = end;
      while (next < marks.size() && marks[next] == diffMark::context) ++next;
      if (next == marks.size() || next - end > 2 * context) break;
      end = next;
    }
    const std::size_t last = std::min(marks.size(), end + context);

    diffHunk hunk;
    hunk.oldCount = oldAt[last] - oldAt[first];
    hunk.newCount = newAt[last] - newAt[first];
    hunk.oldStart = oldAt[first] + (hunk.oldCount > 0 ? 1 : 0);
    hunk.newStart = newAt[first] + (hunk.newCount > 0 ? 1 : 0);
    for (std::size_t j = first; j < last; ++j) {
      const std::string_view text = marks[j] == diffMark::added ? after[newAt[j]] : before[oldAt[j]];
      hunk.lines.push_back({marks[j], text});
    }
    hunks.push_back(std::move(hunk));
    i = last;
  }
  return hunks;
}

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

std::optional<std::vector<diffHunk>> lineDiff(std::string_view before, std::string_view after, std::size_t context,
                                              const diffLimits& limits) {
  const std::vector<std::string_view> oldLines = splitLines(before);
  const std::vector<std::string_view> newLines = splitLines(after);
  if (oldLines.size() + newLines.size() >= std::numeric_limits<lineId>::max()) return std::nullopt;
  const numberedTexts ids = numbered(oldLines, newLines);
  const std::span<const lineId> a(ids.before), b(ids.after);

  // The lines both begin and end with cost nothing to set aside, and they
  // are most of a typical edit.
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t head = 0;
  while (head < shorter && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;

  const auto middle =
      shortestEdit(a.subspan(head, a.size() - head - tail), b.subspan(head, b.size() - head - tail), limits).run();
  if (!middle) return std::nullopt;
  std::vector<diffMark> marks(head, diffMark::context);
  marks.insert(marks.end(), middle->begin(), middle->end());
  marks.insert(marks.end(), tail, diffMark::context);
  return hunksOf(marks, oldLines, newLines, context);
}

}  // namespace tolvo
