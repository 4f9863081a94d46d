#pragma once
// The lines of a transcript: each one JSON object with a "type". The first
// is the header; then a "message" line for each message as the
// conversation grew, and a "replace" line wherever a range of messages was
// replaced (compacted, or taken back) by others.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.h"
#include "util/json_reader.h"
#include "util/result.h"

namespace tolvo {

// Raised when a line's meaning changes; a reader refuses newer versions.
inline constexpr long long transcriptVersion = 1;

struct transcriptHeader {
  long long version = transcriptVersion;
  std::string id;
  std::string workingDir;  // UTF-8, as the session saw it
  std::string model;
  std::string started;  // UTC, "2026-12-17T01:50:00Z"
  std::string program;  // the version of the program that began it
};

// Each line ends with a line feed; the messages in their wire form.
std::string headerLine(const transcriptHeader& header);
std::string messageLine(const Message& message);
// Messages [from, to) of the conversation as it stands are replaced by `with`.
std::string replaceLine(std::size_t from, std::size_t to, const std::vector<Message>& with);

struct transcriptRecord {
  enum class kind { header, message, replace };
  kind what = kind::message;
  transcriptHeader header;        // header
  std::vector<Message> messages;  // message: the one message; replace: the new ones
  std::size_t from = 0, to = 0;   // replace
};

// One line, without its line feed, read with a parser the caller keeps.
Result<transcriptRecord> readRecord(simdjson::dom::parser& parser, std::string_view line);

}  // namespace tolvo
