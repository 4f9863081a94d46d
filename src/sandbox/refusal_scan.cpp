/*
 * Picks refused paths out of command output that arrives in pieces of any size. add joins the
 * pieces in line_ until a newline, then takeLine passes the finished line to refusalIn, which
 * looks for one of the error texts and the path named beside it. New paths gather in found_.
 * finish treats a last line without a newline the same way and moves the list out, so it belongs
 * after the last add.
 */
#include "sandbox/refusal_scan.h"

#include <algorithm>
#include <array>

namespace tolvo::sandbox {
namespace {

constexpr std::size_t maxLineLooked = 4096;
constexpr std::size_t maxRefusals = 8;

// The errors the kernel gives for what the sandbox refuses, as the C
// library words them.
constexpr std::array<std::string_view, 3> refusalErrors = {"Permission denied", "Read-only file system",
                                                           "Operation not permitted"};

// The last quoted piece of the text ('x', ‘x’ or "x"), if there is one.
std::optional<std::string_view> lastQuoted(std::string_view text) {
  // Single quotes are tried first, so they win over the other styles when a text mixes them. A
  // closing quote at position 0 is passed over because nothing can open before it and end - 1
  // would wrap around.
  for (const auto& [open, close] :
       {std::pair<std::string_view, std::string_view>{"'", "'"}, {"‘", "’"}, {"\"", "\""}}) {
    const std::size_t end = text.rfind(close);
    if (end == std::string_view::npos || end == 0) continue;
    const std::size_t begin = text.rfind(open, end - 1);
    if (begin == std::string_view::npos) continue;
    return text.substr(begin + open.size(), end - begin - open.size());
  }
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<refusedAccess> refusalIn(std::string_view line) {
  for (const std::string_view error : refusalErrors) {
    const std::size_t at = line.find(error);
    if (at == std::string_view::npos) continue;
    // "PermissionError: [Errno 13] Permission denied: '/x'": the path follows.
    if (const std::string_view after = line.substr(at + error.size()); after.starts_with(": ")) {
      // Without a quoted path after the error, the text before the error is still tried below.
      if (const auto quoted = lastQuoted(after.substr(2)); quoted && !quoted->empty())
        return refusedAccess{std::string(*quoted)};
    }
    // "cp: cannot create regular file '/x': Permission denied",
    // "/bin/sh: 1: cannot create /x: Permission denied", "cat: /x: ...".
    if (at < 2 || line.substr(at - 2, 2) != ": ") continue;
    // "/bin/sh: 1: cannot create /x: Permission denied" leaves "/bin/sh: 1: cannot create /x"
    // here; the part after its last ": " is "cannot create /x", and with no quotes its last word,
    // /x, is the path.
    const std::string_view before = line.substr(0, at - 2);
    const std::size_t segment = before.rfind(": ");
    const std::string_view said = segment == std::string_view::npos ? before : before.substr(segment + 2);
    const bool listing = said.find("open directory") != std::string_view::npos;
    std::string_view path;
    if (const auto quoted = lastQuoted(said)) path = *quoted;
    else path = trimmed(said.substr(said.find_last_of(' ') == std::string_view::npos ? 0 : said.find_last_of(' ') + 1));
    if (path.empty()) continue;
    return refusedAccess{std::string(path), listing};
  }
  return std::nullopt;
}

void refusalScanner::add(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    // A piece is appended whole or not at all. Once one does not fit, the flag makes takeLine pass
    // over the line, so a path cut short is not reported.
    if (line_.size() + part.size() <= maxLineLooked) line_.append(part);
    else lineTooLong_ = true;
    if (end == std::string_view::npos) return;
    takeLine(line_);
    line_.clear();
    lineTooLong_ = false;
    piece.remove_prefix(end + 1);
  }
}

void refusalScanner::takeLine(std::string_view line) {
  if (lineTooLong_ || found_.size() >= maxRefusals) return;
  auto refusal = refusalIn(line);
  if (!refusal) return;
  // Only the path is compared: a repeated path keeps the listing value of its first message.
  if (std::none_of(found_.begin(), found_.end(), [&](const auto& known) { return known.path == refusal->path; }))
    found_.push_back(std::move(*refusal));
}

std::vector<refusedAccess> refusalScanner::finish() {
  if (!line_.empty()) takeLine(line_);
  line_.clear();
  return std::move(found_);
}

}  // namespace tolvo::sandbox
