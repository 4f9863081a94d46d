/*
 * Prints approval matters on the console: questions go to the shared asking routine with the
 * reader and stop check, while actions that need no question are just shown.
 */
#include "console/console_asker.h"

#include <string>
#include <utility>

#include "terminal/change_text.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/visible_text.h"

namespace tolvo {

approvalAnswer consoleAsker::ask(const approvalQuestion& question) {
  // The exchange sets the flag and returns its old value, so the line appears before the first
  // question and not again.
  if (!std::exchange(answersTold_, true)) out_.write(dimText(std::string(answersLine)) + "\n");
  return askApproval(question, console_.reader, console_.stop, console_.earlier(), out_);
}

void consoleAsker::tell(const approvalQuestion& question, std::string_view why) {
  if (question.preview) out_.write(changeText(*question.preview, termWidth()));
  // A previewed command is not asked about, but what it changes will be.
  const char* then =
      question.changesAsked ? " — what it changes is asked about before it lands" : " — no question asked";
  out_.write(dimText("  " + visibleLine(std::string(why)) + then) + "\n");
}

}  // namespace tolvo
