#include "workspace/text_edit.h"

#include <algorithm>
#include <cstdio>

#include "util/strings.h"

namespace tolvo {
namespace {

std::vector<std::size_t> occurrences(std::string_view content, std::string_view needle) {
  std::vector<std::size_t> found;
  for (std::size_t at = content.find(needle); at != std::string_view::npos;
       at = content.find(needle, at + needle.size()))
    found.push_back(at);
  return found;
}

// Lone line feeds become CR LF; those already after a carriage return stay.
std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// The lines of a text without their line ends (a carriage return before
// the line feed included).
std::vector<std::string_view> bareLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// How alike two lines are, from 0 to 1, indentation aside: the share of the
// longer one that a common beginning and end cover. Cheap enough to compare
// every window of a large file, and it finds the usual slips (a changed
// word, a wrong indentation, a line the file has since changed).
double likeness(std::string_view a, std::string_view b) {
  a = trimSpace(a);
  b = trimSpace(b);
  if (a.empty() || b.empty()) return 0;
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t prefix = 0;
  while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  return static_cast<double>(prefix + suffix) / static_cast<double>(std::max(a.size(), b.size()));
}

struct passage {
  std::size_t first = 0;  // 0: nothing alike
  std::size_t count = 0;
};

// The window of the content's lines, as many as the old text has (at most
// maxPassageLines), that is most like the old text line by line.
passage mostSimilar(std::string_view content, std::string_view oldText) {
  const auto lines = bareLines(content);
  const auto wanted = bareLines(oldText);
  const std::size_t width = std::min({wanted.size(), maxPassageLines, lines.size()});
  passage best;
  double bestScore = 0;
  for (std::size_t start = 0; start + width <= lines.size(); ++start) {
    double score = 0;
    for (std::size_t i = 0; i < width; ++i) score += likeness(lines[start + i], wanted[i]);
    if (score > bestScore) {
      bestScore = score;
      best = {start + 1, width};
    }
  }
  return best;
}

std::string lineList(std::string_view content, const std::vector<std::size_t>& offsets) {
  std::string out;
  std::size_t line = 1;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < offsets.size() && i < maxListedOccurrences; ++i) {
    line += static_cast<std::size_t>(std::count(content.begin() + static_cast<std::ptrdiff_t>(counted),
                                                content.begin() + static_cast<std::ptrdiff_t>(offsets[i]), '\n'));
    counted = offsets[i];
    if (i > 0) out += ", ";
    out += std::to_string(line);
  }
  if (offsets.size() > maxListedOccurrences) out += ", …";
  return out;
}

Error notFound(std::string_view content, const textEditRequest& request) {
  const std::string lead = std::string(request.shownPath) + ": old_text was not found in the file";
  const passage similar = mostSimilar(content, request.oldText);
  if (similar.first == 0)
    return Error{lead + ", and none of its lines resembles a line of the file. Read the file to see its text."};
  const std::size_t last = similar.first + similar.count - 1;
  return Error{lead + ". The most similar passage is at line" +
               (similar.count == 1 ? " " + std::to_string(similar.first)
                                   : "s " + std::to_string(similar.first) + "-" + std::to_string(last)) +
               ":\n" + numberedPassage(content, similar.first, last) +
               "Give old_text exactly as the file has it, white space included."};
}

}  // namespace

std::string numberedPassage(std::string_view text, std::size_t first, std::size_t last) {
  const auto lines = bareLines(text);
  std::string out;
  for (std::size_t n = std::max<std::size_t>(first, 1); n <= last && n <= lines.size(); ++n) {
    char number[32];
    std::snprintf(number, sizeof number, "%5zu  ", n);
    std::string_view line = lines[n - 1];
    out += number;
    if (line.size() > maxPassageLineBytes) {
      out += line.substr(0, maxPassageLineBytes);
      out += " …";
    } else {
      out += line;
    }
    out += '\n';
  }
  return out;
}

Result<textEdit> editText(std::string_view content, const textEditRequest& request) {
  if (request.oldText.empty())
    return Error{
        "old_text is empty: give the exact text to replace. To create a file or replace it whole, use "
        "write_file."};

  std::string_view oldText = request.oldText;
  std::string_view newText = request.newText;
  auto found = occurrences(content, oldText);
  // A file with CR LF line ends, and an old text written with line feeds.
  std::string oldCrLf, newCrLf;
  if (found.empty() && content.find("\r\n") != std::string_view::npos && oldText.find('\n') != std::string_view::npos) {
    oldCrLf = withCrLf(oldText);
    found = occurrences(content, oldCrLf);
    if (!found.empty()) {
      newCrLf = withCrLf(newText);
      oldText = oldCrLf;
      newText = newCrLf;
    }
  }
  if (found.empty()) return notFound(content, request);
  if (found.size() > 1 && !request.replaceAll)
    return Error{std::string(request.shownPath) + ": old_text occurs " + std::to_string(found.size()) +
                 " times, beginning at lines " + lineList(content, found) +
                 ". Give more of the surrounding text so that it occurs once, or set replace_all to replace every "
                 "occurrence."};

  // Counted before anything is built: a replacement repeated thousands of
  // times could otherwise make gigabytes.
  const std::uint64_t removed = std::uint64_t{found.size()} * oldText.size();
  const std::uint64_t added = std::uint64_t{found.size()} * newText.size();
  const std::uint64_t resultBytes = content.size() - removed + added;
  if (resultBytes > request.maxResultBytes)
    return Error{std::string(request.shownPath) + ": the edit would make the file " + std::to_string(resultBytes) +
                 " bytes, more than the " + std::to_string(request.maxResultBytes) +
                 " edit_file writes; make fewer or smaller replacements, or use write_file"};

  textEdit edit;
  edit.text.reserve(static_cast<std::size_t>(resultBytes));
  const auto insertedLines = static_cast<std::size_t>(std::count(newText.begin(), newText.end(), '\n'));
  const bool endsLine = newText.ends_with('\n');
  std::size_t line = 1;
  std::size_t copied = 0;
  for (const std::size_t at : found) {
    const std::string_view kept = content.substr(copied, at - copied);
    line += static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n'));
    edit.text += kept;
    edit.text += newText;
    const std::size_t last = line + insertedLines - (endsLine && insertedLines > 0 ? 1 : 0);
    edit.changes.push_back({line, last});
    line += insertedLines;
    copied = at + oldText.size();
  }
  edit.text += content.substr(copied);
  return edit;
}

}  // namespace tolvo
