#pragma once
// What a write_file call would change, for its approval question: a diff
// of the file as it is now against the new content, or one line instead
// when there is nothing worth a diff (no change, a binary or very large
// file, too many changes, a file that could not be read).
#include <cstddef>
#include <string_view>

#include "core/change_preview.h"
#include "platform/files.h"
#include "util/result.h"

namespace tolvo {

// Texts larger than this, or with more lines, are summed up, not compared.
inline constexpr std::size_t maxComparedBytes = 1 << 20;
inline constexpr std::size_t maxComparedLines = 50000;
// Unchanged lines shown around each change.
inline constexpr std::size_t previewContext = 3;

// `current` is what the file holds now, read with readContained and a
// limit of at least maxComparedBytes; the hunks point into it and into
// `content`.
changePreview writePreview(const Result<platform::containedFile>& current, std::string_view content);

}  // namespace tolvo
