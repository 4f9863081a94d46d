// The event stream reader of the Streamable HTTP transport, fed whole and
// byte by byte.
#include "mcp/event_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvo::mcp {
namespace {

struct readResult {
  std::vector<std::string> events;
  // One reason for each event the reader gave up; the tests compare how many there are, not their
  // wording.
  std::vector<std::string> dropped;
};

// The piece size must be above zero, or the loop would not advance; the last piece may be shorter.
// The reader is never told that the stream has ended, so an event without its closing blank line
// stays unreported.
readResult readAll(std::string_view stream, std::size_t pieceSize, std::size_t limit) {
  readResult out;
  eventStreamReader reader({[&](std::string data) { out.events.push_back(std::move(data)); },
                            [&](std::string why) { out.dropped.push_back(std::move(why)); }},
                           limit);
  for (std::size_t at = 0; at < stream.size(); at += pieceSize) reader.feed(stream.substr(at, pieceSize));
  return out;
}

struct streamCase {
  const char* name;
  std::string stream;
  std::vector<std::string> events;
  // Zero unless a row says otherwise, so rows without an overlong event leave it out.
  std::size_t dropped = 0;
};

// The limit applies to an event's data, not to its line: 32 bytes after "data: " make a line of 38
// and still pass, while 33 are dropped. It also covers the sum of the data lines, so two of 20
// bytes, each short enough alone, are dropped together. A dropped event does not harm the one
// after it, and an overlong event of a type that is skipped anyway is not reported as dropped.
TEST(EventStreamReader, PassesTheDataOfEachMessageEvent) {
  const std::size_t limit = 32;
  const std::string tooLong(limit + 1, 'x');
  const std::vector<streamCase> cases = {
      {"line feeds", "data: {\"a\":1}\n\ndata: {\"b\":2}\n\n", {"{\"a\":1}", "{\"b\":2}"}},
      {"CR LF", "event: message\r\ndata: one\r\n\r\n", {"one"}},
      {"lone CR", "data: one\r\rdata: two\r\r", {"one", "two"}},
      {"no space after the colon", "data:tight\n\n", {"tight"}},
      {"data lines joined", "data: first\ndata: second\n\n", {"first\nsecond"}},
      {"comments and ids ignored", ": ping\nid: 7\nretry: 10\ndata: x\n\n: ping\n\n", {"x"}},
      {"other event types skipped", "event: endpoint\ndata: /x\n\nevent: message\ndata: y\n\n", {"y"}},
      {"unfinished event waits", "data: pending\n", {}},
      {"an event over the limit dropped, the next kept", "data: " + tooLong + "\n\ndata: ok\n\n", {"ok"}, 1},
      {"data lines adding up over the limit",
       "data: " + std::string(20, 'a') + "\ndata: " + std::string(20, 'b') + "\n\ndata: ok\n\n",
       {"ok"},
       1},
      {"a line over any limit", "data: " + std::string(limit * 4, 'z') + "\n\ndata: ok\n\n", {"ok"}, 1},
      {"an overlong event of another type is not reported", "event: ping\ndata: " + tooLong + "\n\n", {}, 0},
      // A CR LF is one line end wherever the pieces divide it.
      {"data lines joined across CR LF", "data: a\r\ndata: b\r\n\r\n", {"a\nb"}},
      {"a lone CR then a line feed of its own", "data: a\r\n\ndata: b\r\r", {"a", "b"}},
      // The type is the event's, and ends with it.
      {"the data of another type's event is not carried into the next", "event: ping\ndata: a\n\ndata: b\n\n", {"b"}},
      {"a data line after another type in the same event", "event: ping\ndata: a\ndata: b\n\n", {}},
      {"a type given after the data", "data: a\nevent: ping\n\n", {}},
      {"the last type of an event counts", "event: ping\nevent: message\ndata: a\n\n", {"a"}},
      {"a type that only begins with message", "event: messages\ndata: a\n\n", {}},
      {"an empty type is a message", "event:\ndata: a\n\n", {"a"}},
      {"an event of the longest type, then a message",
       "event: " + std::string(64, 't') + "\ndata: a\n\ndata: b\n\n",
       {"b"}},
      {"an event with no data", "event: message\n\n", {}},
      {"an event of empty data", "data:\n\n", {}},
      {"a field without a colon", "data\ndata: a\n\n", {"\na"}},
      {"a line of exactly the limit", "data: " + std::string(limit, 'e') + "\n\n", {std::string(limit, 'e')}},
  };
  for (const streamCase& c : cases) {
    // Whole, byte by byte and in threes. Single bytes split every CR LF, field name and blank line
    // between two calls, and threes move the cuts to other places, so the reader must carry its
    // state from piece to piece. The outcome has to be the same for all three.
    for (const std::size_t pieceSize : {c.stream.size(), std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
      const readResult read = readAll(c.stream, pieceSize, limit);
      EXPECT_EQ(read.events, c.events);
      // Checked apart from the events, since a row can lose an event without a report, as one of
      // another type does.
      EXPECT_EQ(read.dropped.size(), c.dropped);
    }
  }
}

}  // namespace
}  // namespace tolvo::mcp
