#include "console/prompt_input.h"

#include "terminal/console.h"
#include "terminal/palette.h"

namespace tolvo {

promptInput::promptInput(const consoleInput& console) : console_(console), editor_(platform::openLineEditor()) {
  if (!editor_) return;
  if (const auto file = promptHistory::defaultFile()) {
    history_.emplace(*file);
    for (const std::string& entry : history_->load()) editor_->remember(entry);
  }
}

void promptInput::keep(const std::string& entry) {
  if (!promptHistory::keeps(entry)) return;
  editor_->remember(entry);
  if (!history_ || historyFailed_) return;
  if (auto saved = history_->add(entry); !saved) {
    historyFailed_ = true;
    writeOut(dimText("  history not saved: " + saved.error().message) + "\n");
  }
}

lineResult promptInput::read(std::string_view prompt) {
  if (!editor_) {
    writeOut(prompt);
    return console_.readLine();
  }
  // The editor takes what was typed a byte at a time from the one console
  // reader, so that the read gives up on a stop as every other read does and
  // nothing typed after the entry is taken from the lines that follow it.
  std::optional<Error> ended;
  const platform::lineEditor::byteSource source = [&]() -> std::optional<std::string> {
    lineResult got = console_.reader.readBytes(console_.stop, 1);
    if (!got.line.empty()) return std::move(got.line);
    ended = got.err ? got.err : endOfInput();
    return std::nullopt;
  };
  const std::optional<std::string> entry = editor_->edit(prompt, source);
  if (!entry) return {"", ended ? *ended : endOfInput()};
  keep(*entry);
  return {*entry + "\n", std::nullopt};
}

}  // namespace tolvo
