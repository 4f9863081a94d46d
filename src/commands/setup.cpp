#include "commands/setup.h"

#include <chrono>
#include <optional>

#include "api/service_requests.h"
#include "build_config.h"
#include "console/console_input.h"
#include "platform/console.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/visible_text.h"
#include "util/cancel.h"
#include "util/strings.h"

namespace tolvo {

std::string ask(const consoleInput& console, std::string_view label, std::string_view fallback, answerShown shown) {
  std::string question = limeText("  ? ") + whiteText(label);
  if (!fallback.empty()) question += dimText(" [" + visibleLine(fallback) + "]");
  question += grayText(": ");
  writeOut(question);
  std::optional<platform::hiddenTyping> hidden;
  if (shown == answerShown::no) hidden.emplace();  // before the line is read
  const lineResult answer = console.readLine();
  if (answer.err) return std::string(fallback);
  const std::string_view trimmed = trimSpace(answer.line);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

void runSetup(Config& config, const consoleInput& console) {
  writeLine("");
  // Only what is answered here is saved: a key or base URL given for this
  // run alone stays out of the file unless it is typed or accepted here.
  std::vector<settingChange> answers;
  std::string base = ask(console, "Tolvo base URL", config.BaseURL);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) base = build::defaultBaseURL;
  answers.push_back(textSetting("base_url", base));

  const char* hint = config.APIKey.empty() ? "paste the key from /platform" : "leave blank to keep the saved key";
  // No default is shown and the answer is not shown while typed, so a key
  // is never on screen.
  if (std::string key = ask(console, std::string("API key (") + hint + ")", "", answerShown::no); !key.empty())
    answers.push_back(textSetting("api_key", key));
  for (const settingChange& answer : answers) applySetting(config, answer);

  if (config.APIKey.empty()) {
    writeLine(goldText("!! ") +
              grayText("No key saved. Create one under API in the workspace, then run tolvo setup again."));
    return;
  }

  using namespace std::chrono_literals;
  const cancelContext context = cancelContext().withTimeout(15s);
  if (const auto models = fetchModels(context, config); !models) {
    writeLine(goldText("!! ") +
              grayText("Saved, but the model list did not answer: " + visibleLine(models.error().message)));
  } else {
    if (config.Model.empty() && !models->empty()) {
      answers.push_back(textSetting("model", models->front()));
      applySetting(config, answers.back());
    }
    writeLine(limeText("  ✓ ") + grayText("Connected — " + std::to_string(models->size()) + " models available"));
  }

  if (const Status saved = saveSettings(answers); !saved) {
    writeLine(redText("  ✗ ") + grayText("Could not save the config: " + visibleLine(saved.error().message)));
    return;
  }
  writeLine(grayText("  Saved to " + visibleLine(configPath().value_or(""))));
  writeLine("");
}

}  // namespace tolvo
