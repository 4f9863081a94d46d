#pragma once
// The difference between two texts, line by line, as a unified diff shows
// it: the shortest edit (Myers' O((N+M)D) algorithm, run on what is left
// once the lines both texts begin and end with are set aside), grouped into
// hunks with a few lines of context around each change.
//
// Both texts may come from outside, so the cost is bounded: when they differ
// by more edits than the limit, or finding the edit would take more steps,
// there is no diff at all rather than a slow or large one.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvo {

// The lines of a text, each with its line feed; the last one lacks it when
// the text does not end in one. An empty text has no lines.
std::vector<std::string_view> splitLines(std::string_view text);

enum class diffMark { context, removed, added };

struct diffLine {
  diffMark mark;
  std::string_view text;  // with its line end, as splitLines gives it
};

// Lines are counted from 1. A hunk without lines on one side names the line
// before the place instead (0 at the start), as the "@@" header does.
struct diffHunk {
  std::size_t oldStart = 0;
  std::size_t oldCount = 0;
  std::size_t newStart = 0;
  std::size_t newCount = 0;
  std::vector<diffLine> lines;
};

struct diffLimits {
  // Lines removed plus lines added. The search keeps about
  // maxEdits² / 2 positions, so this bounds its memory.
  std::size_t maxEdits = 2000;
  // Comparisons and positions tried; this bounds its time.
  std::size_t maxSteps = 20'000'000;
};

// The hunks that turn `before` into `after` with `context` unchanged lines
// around each change (none when the texts are the same), or nothing when
// the limits were reached. The lines point into the two texts.
std::optional<std::vector<diffHunk>> lineDiff(std::string_view before, std::string_view after, std::size_t context,
                                              const diffLimits& limits = {});

}  // namespace tolvo
