#include "terminal/approval_text.h"

#include <string_view>

#include "terminal/change_text.h"
#include "terminal/palette.h"
#include "terminal/visible_text.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::string_view answerHint = " [y/N]";

// Whether the subject goes above the question: it has several lines, or it
// is the reason a one-line question would wrap.
bool shownAbove(const approvalQuestion& question, std::string_view shownSubject, int width) {
  if (question.subject.find('\n') != std::string::npos) return true;
  const std::size_t subjectWidth = utf8::length(shownSubject);
  const std::size_t lineWidth =
      utf8::length(question.lead) + subjectWidth + utf8::length(question.tail) + answerHint.size() + 1;
  const auto columns = static_cast<std::size_t>(width);
  return lineWidth > columns && subjectWidth * 2 > columns;
}

}  // namespace

std::string approvalText(const approvalQuestion& question, int width) {
  std::string preview = question.preview ? changeText(*question.preview, width) : "";
  if (!question.note.empty()) preview += goldText("  " + visibleLine(question.note)) + "\n";
  const std::string subject = visibleLine(question.subject);
  if (!shownAbove(question, subject, width))
    return preview + goldText(question.lead + subject + question.tail + std::string(answerHint)) + " ";

  std::string text = preview;
  std::string_view rest = question.subject;
  for (;;) {
    const std::size_t end = rest.find('\n');
    text += dimText("  │ ") + whiteText(visibleLine(rest.substr(0, end))) + "\n";
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return text + goldText(question.lead + question.reference + question.tail + std::string(answerHint)) + " ";
}

}  // namespace tolvo
