#pragma once
// Reads a transcript back into the conversation it recorded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/message.h"
#include "store/transcript_records.h"
#include "util/result.h"

namespace tolvo {

// Transcripts larger than this are not read.
inline constexpr std::uint64_t maxTranscriptBytes = 256ull << 20;
// A longer line is skipped unread: no message is as long (four images of
// the largest size and their text fit many times over).
inline constexpr std::size_t maxTranscriptLineBytes = 64u << 20;

struct loadedTranscript {
  transcriptHeader header;
  // The messages as they stood when the last readable line was written,
  // replacements applied.
  std::vector<Message> conversation;
  // The first user message recorded, as it was written: a compaction may
  // have replaced it in the conversation since. Empty when there is none.
  std::optional<Message> firstRequest;
  // Where the last whole line ends: a line torn by a crash begins here.
  std::uint64_t validBytes = 0;
  // One sentence per line that was skipped, and why.
  std::vector<std::string> notices;
};

// Fails when the file cannot be read, is too large, or does not begin
// with a header this program reads. A line that cannot be read (the last
// one torn by a crash, or a damaged one) is skipped with a notice.
Result<loadedTranscript> loadTranscript(const std::filesystem::path& path);

// Only the header, from the file's first line.
Result<transcriptHeader> readTranscriptHeader(const std::filesystem::path& path);

}  // namespace tolvo
