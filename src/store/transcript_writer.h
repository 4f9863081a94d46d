#pragma once
// Writes a session's transcript as the conversation grows: each record is
// one line handed to the system in one write, at once, so that a crash or
// a kill loses at most the line being written (which a reader then skips).
// The file is readable by its owner alone.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "store/transcript_records.h"
#include "util/result.h"

namespace tolvo {

// Lines that could not be written are kept and written before the next
// one, up to this many bytes; beyond it the transcript stops for good.
inline constexpr std::size_t maxTranscriptBacklog = 64u << 20;

class transcriptWriter {
 public:
  // A new transcript at `path` that begins with `header`. The file (and its
  // folder) is made with the first record, so that a session that never
  // got a message leaves nothing behind.
  transcriptWriter(std::filesystem::path path, transcriptHeader header);

  // Continues the transcript at `path`, whose whole lines end at
  // `validBytes`: whatever follows (a line torn by a crash) is cut off
  // before the first record.
  static transcriptWriter continuing(std::filesystem::path path, std::uint64_t validBytes);

  // Each fails with the system's reason when the line could not be
  // written; the line is then kept and tried again before the next one
  // (whatever part of it reached the file is cut off first).
  Status append(const Message& message);
  // Messages [from, to) of the conversation were replaced by `with`.
  Status replace(std::size_t from, std::size_t to, const std::vector<Message>& with);

  const std::filesystem::path& path() const { return path_; }

 private:
  transcriptWriter() = default;
  Status write(const std::string& line);
  Status begin();

  std::filesystem::path path_;
  std::string header_;      // until the file is made
  bool begun_ = false;      // the file exists with its header
  bool stopped_ = false;    // the backlog outgrew its limit
  std::uint64_t size_ = 0;  // bytes of whole lines in the file
  bool cut_ = false;        // bytes after size_ must go before the next write
  std::string backlog_;
  std::ofstream stream_;
};

}  // namespace tolvo
