#include "session/prompt_input.h"

#include <memory>

#include "platform/line_editor.h"
#include "session/prompt_history.h"
#include "terminal/console.h"
#include "terminal/palette.h"

namespace tolvo {
namespace {

struct editedPrompt {
  std::unique_ptr<platform::lineEditor> editor;
  std::optional<promptHistory> history;
  bool historyFailed = false;  // said once, then kept quiet
};

editedPrompt& edited() {
  static editedPrompt* prompt = [] {
    auto* made = new editedPrompt{platform::openLineEditor(), std::nullopt, false};
    if (!made->editor) return made;
    if (const auto file = promptHistory::defaultFile()) {
      made->history.emplace(*file);
      for (const std::string& entry : made->history->load()) made->editor->remember(entry);
    }
    return made;
  }();
  return *prompt;
}

void keep(editedPrompt& prompt, const std::string& entry) {
  if (!promptHistory::keeps(entry)) return;
  prompt.editor->remember(entry);
  if (!prompt.history || prompt.historyFailed) return;
  if (auto saved = prompt.history->add(entry); !saved) {
    prompt.historyFailed = true;
    writeOut(dimText("  history not saved: " + saved.error().message) + "\n");
  }
}

}  // namespace

lineResult readPrompt(std::string_view prompt) {
  editedPrompt& state = edited();
  if (!state.editor) {
    writeOut(prompt);
    return readLine();
  }
  // The editor takes what was typed a byte at a time from the one console
  // reader, so that the read gives up on a stop as every other read does and
  // nothing typed after the entry is taken from the lines that follow it.
  std::optional<Error> ended;
  const platform::lineEditor::byteSource source = [&]() -> std::optional<std::string> {
    lineResult got = consoleReader().readBytes(sessionStop(), 1);
    if (!got.line.empty()) return std::move(got.line);
    ended = got.err ? got.err : endOfInput();
    return std::nullopt;
  };
  const std::optional<std::string> entry = state.editor->edit(prompt, source);
  if (!entry) return {"", ended ? *ended : endOfInput()};
  keep(state, *entry);
  return {*entry + "\n", std::nullopt};
}

}  // namespace tolvo
