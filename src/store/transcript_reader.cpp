/*
 * Rebuilds a conversation by replaying a transcript line by line: message lines append and replace
 * lines swap a range, strictly in file order, because a replacement's indices refer to the
 * conversation as built so far. A failed read, an oversized file or a bad first line fails the
 * load, while later damage becomes notices. Reading the header alone shares the same file opening
 * and header check but takes just the head of the file.
 */
#include "store/transcript_reader.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/files.h"
#include "util/paths.h"

namespace tolvo {
namespace {

// A header line is short; a longer first line is no header.
constexpr std::size_t maxHeaderBytes = 64 * 1024;
// Damaged lines are named one by one up to this many, then counted.
constexpr std::size_t namedDamage = 3;

// Up to `limit` bytes of the transcript at `path`, opened as the contained
// door opens a file: a regular file only, never through a link that leads
// out of its directory, and without waiting (a pipe named like a session
// would hold -resume and -continue for ever). `whole`: a larger file fails.
Result<std::string> readTranscriptFile(const std::filesystem::path& path, std::size_t limit, bool whole) {
  platform::containedReader file;
  if (auto failed = platform::openContained({path.parent_path(), path.filename(), {}}, file))
    return fail("could not read " + utf8FromPath(path) + ": " +
                (failed->reason.empty() ? std::string("it is not a file of the sessions directory") : failed->reason));
  // Without `whole` the size does not matter: the caller gets the head of the file, cut at
  // `limit`.
  if (whole && file.size() > limit) return fail(utf8FromPath(path) + " is larger than a transcript may be");
  std::string text;
  if (auto read = file.readHead(limit, text); !read)
    return fail("could not read " + utf8FromPath(path) + ": " + read.error().message);
  return text;
}

Result<transcriptHeader> headerOf(simdjson::dom::parser& parser, std::string_view line,
                                  const std::filesystem::path& path) {
  auto record = readRecord(parser, line);
  // A readable record of another kind is turned into a failure here, so that both cases get the
  // same message with the path.
  if (record && record->what != transcriptRecord::kind::header) record = fail("it does not begin with a header");
  if (!record) return fail(utf8FromPath(path) + " is not a transcript this program reads: " + record.error().message);
  return std::move(record->header);
}

}  // namespace

Result<loadedTranscript> loadTranscript(const std::filesystem::path& path) {
  auto text = readTranscriptFile(path, maxTranscriptBytes, true);
  if (!text) return text.error();
  const std::string_view all = *text;

  simdjson::dom::parser parser;
  loadedTranscript loaded;
  std::size_t damaged = 0;
  std::size_t lineNumber = 0;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    ++lineNumber;
    // The writers put the line feed last, so a line without one was not finished. `validBytes`
    // stays at the end of the line before: after a header line of 100 bytes and 40 torn bytes it
    // is 100.
    if (end == std::string_view::npos) {
      loaded.notices.push_back(
          "the last line of the transcript was cut off (the program ended while writing it) "
          "and was skipped");
      break;
    }
    const std::string_view line = all.substr(at, end - at);
    at = end + 1;
    if (lineNumber == 1) {
      auto header = headerOf(parser, line, path);
      if (!header) return header.error();
      loaded.header = std::move(*header);
      loaded.validBytes = at;
      continue;
    }
    // Moves on for empty and damaged lines too, since it marks where whole lines end, not where
    // readable ones do.
    loaded.validBytes = at;
    if (line.empty()) continue;

    // The length is checked first, so an overlong line never reaches the parser.
    auto record = line.size() > maxTranscriptLineBytes ? Result<transcriptRecord>(fail("it is longer than any message"))
                                                       : readRecord(parser, line);
    if (record && record->what == transcriptRecord::kind::header) record = fail("a second header");
    // readRecord has already made sure that `from` is not above `to`, so this one check keeps both
    // iterators below within the conversation.
    if (record && record->what == transcriptRecord::kind::replace && record->to > loaded.conversation.size())
      record = fail("a replacement beyond the end of the conversation");
    if (!record) {
      if (++damaged <= namedDamage)
        loaded.notices.push_back("line " + std::to_string(lineNumber) + " of the transcript could not be read (" +
                                 record.error().message + ") and was skipped");
      continue;
    }
    auto& conversation = loaded.conversation;
    if (record->what == transcriptRecord::kind::message) {
      // Copied before the next statement moves the message away, and set once, so later
      // replacements leave it alone.
      if (!loaded.firstRequest && record->messages.front().Role == "user")
        loaded.firstRequest = record->messages.front();
      conversation.push_back(std::move(record->messages.front()));
      continue;
    }
    // With six messages, `from` 1, `to` 4 and one new message, messages 1 to 3 go and the new one
    // takes index 1, leaving four. Equal bounds erase nothing and just insert. The position is
    // worked out again for the insert because erasing invalidates `first`.
    const auto first = conversation.begin() + static_cast<std::ptrdiff_t>(record->from);
    conversation.erase(first, conversation.begin() + static_cast<std::ptrdiff_t>(record->to));
    conversation.insert(conversation.begin() + static_cast<std::ptrdiff_t>(record->from),
                        std::make_move_iterator(record->messages.begin()),
                        std::make_move_iterator(record->messages.end()));
  }
  // An empty file never enters the loop, and a first line without its line feed leaves
  // `validBytes` at 0; neither has a header to return.
  if (lineNumber == 0 || loaded.validBytes == 0)
    return fail(utf8FromPath(path) + " is not a transcript this program reads: it has no whole first line");
  // Five damaged lines give three notices of their own and then "2 more damaged lines were
  // skipped". A torn last line is not counted here.
  if (damaged > namedDamage)
    loaded.notices.push_back(damaged - namedDamage == 1
                                 ? std::string("1 more damaged line was skipped")
                                 : std::to_string(damaged - namedDamage) + " more damaged lines were skipped");
  return loaded;
}

Result<transcriptHeader> readTranscriptHeader(const std::filesystem::path& path) {
  auto head = readTranscriptFile(path, maxHeaderBytes, false);
  if (!head) return head.error();
  std::string& line = *head;
  const std::size_t end = line.find('\n');
  // No line feed in the part read means that the first line is torn or longer than a header may
  // be.
  if (end == std::string::npos) return fail(utf8FromPath(path) + " is not a transcript this program reads");
  line.resize(end);
  simdjson::dom::parser parser;
  return headerOf(parser, line, path);
}

}  // namespace tolvo
