/*
 * Turns transcript records into single JSON lines and back. Each writer builds one complete line,
 * line feed included, while readRecord parses a line without it, picks the branch by "type" and
 * fills just the members that kind uses. Messages go through the shared message writer and reader,
 * so their form is not decided here. Failures come back without path or line number, which the
 * caller adds.
 */
#include "store/transcript_records.h"

#include "api/message_json.h"
#include "api/message_reading.h"
#include "util/json_writer.h"

namespace tolvo {
namespace {

Result<transcriptHeader> readHeader(json::DomObject object) {
  transcriptHeader header;
  // The struct starts with the current version, so it is zeroed first: a header that never fills
  // it in falls below 1 and is refused.
  header.version = 0;
  if (!json::readInt64(object, "version", header.version) || !json::readString(object, "id", header.id) ||
      !json::readString(object, "cwd", header.workingDir) || !json::readString(object, "model", header.model) ||
      !json::readString(object, "started", header.started) || !json::readString(object, "program", header.program))
    return fail("its header has a member of the wrong kind");
  if (header.version < 1 || header.version > transcriptVersion)
    return fail("it has format version " + std::to_string(header.version) + ", which this program does not read");
  return header;
}

Status readMessages(json::DomObject object, std::vector<Message>& out) {
  const auto list = json::findMember(object, "messages");
  simdjson::dom::array array;
  // An empty array passes: such a replacement simply removes its range.
  if (!list || list->get_array().get(array)) return fail("a replacement without its messages");
  for (json::DomElement element : array) {
    auto message = readMessage(element);
    if (!message) return message.error();
    out.push_back(std::move(*message));
  }
  return {};
}

Result<std::size_t> readIndex(json::DomObject object, std::string_view name) {
  // Starts below zero so that an index that is never filled in is refused instead of being taken
  // as 0.
  long long value = -1;
  if (!json::readInt64(object, name, value) || value < 0) return fail("a replacement without a valid range");
  return static_cast<std::size_t>(value);
}

}  // namespace

std::string headerLine(const transcriptHeader& header) {
  std::string out;
  json::Writer writer(out);
  writer.beginObject().key("type").string("header").key("version").integer(header.version);
  writer.key("id").string(header.id).key("cwd").string(header.workingDir).key("model").string(header.model);
  writer.key("started").string(header.started).key("program").string(header.program).endObject();
  out.push_back('\n');
  return out;
}

std::string messageLine(const Message& message) {
  std::string out;
  // Room for the wrapper around the message, which comes to 30 bytes with the line feed when
  // written without spaces.
  out.reserve(encodedSizeHint(message) + 32);
  json::Writer writer(out);
  writer.beginObject().key("type").string("message").key("message");
  writeMessage(writer, message, {thinkingOut::form::kept});
  writer.endObject();
  out.push_back('\n');
  return out;
}

// The range is written as given, unchecked; it is on reading that readRecord refuses a `to` below
// `from`.
std::string replaceLine(std::size_t from, std::size_t to, const std::vector<Message>& with) {
  std::string out;
  json::Writer writer(out);
  writer.beginObject().key("type").string("replace");
  writer.key("from").integer(static_cast<std::int64_t>(from)).key("to").integer(static_cast<std::int64_t>(to));
  writer.key("messages").beginArray();
  for (const Message& message : with) writeMessage(writer, message, {thinkingOut::form::kept});
  writer.endArray().endObject();
  out.push_back('\n');
  return out;
}

// Parsed elements live in the parser and end with its next parse, so the record must own all it
// returns.
Result<transcriptRecord> readRecord(simdjson::dom::parser& parser, std::string_view line) {
  auto document = json::parseDocument(parser, line);
  if (!document) return document.error();
  json::DomObject object;
  std::string type;
  if (document->get_object().get(object) || !json::readString(object, "type", type)) return fail("it is not a record");

  transcriptRecord record;
  if (type == "header") {
    auto header = readHeader(object);
    if (!header) return header.error();
    record.what = transcriptRecord::kind::header;
    record.header = std::move(*header);
    return record;
  }
  if (type == "message") {
    const auto member = json::findMember(object, "message");
    if (!member) return fail("a message record without its message");
    auto message = readMessage(*member);
    if (!message) return message.error();
    // `what` is already message by default. Exactly one message is added, and loadTranscript
    // relies on that when it takes the front.
    record.messages.push_back(std::move(*message));
    return record;
  }
  if (type == "replace") {
    record.what = transcriptRecord::kind::replace;
    auto from = readIndex(object, "from");
    auto to = readIndex(object, "to");
    if (!from) return from.error();
    if (!to) return to.error();
    // Equal bounds are valid: 2 and 2 insert before index 2 and remove nothing.
    if (*to < *from) return fail("a replacement whose range ends before it begins");
    record.from = *from;
    record.to = *to;
    if (auto read = readMessages(object, record.messages); !read) return read.error();
    return record;
  }
  // Fails this line alone; loadTranscript skips it with a notice and reads on, unless it is the
  // first.
  return fail("a record of the unknown type " + type);
}

}  // namespace tolvo
