/*
 * Splits a typed line into a command word and an argument and carries it out on the settings and
 * conversation it is given. handleCommand compares the lower-cased word with each name and passes
 * the argument to a helper. Settings are changed in memory first and saved afterwards, so a failed
 * save does not take the change back. Images wait in the shared turn state, which /clear empties
 * together with the conversation. Only the words for leaving make handleCommand return false.
 */
#include "session/slash_commands.h"

#include <chrono>

#include "api/service_requests.h"
#include "build_config.h"
#include "images/attachment_loader.h"
#include "session/setup.h"
#include "session/system_prompt.h"
#include "session/turn_state.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "util/cancel.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// The refusal in attachImage spells this number out, so the two have to change together.
constexpr std::size_t maxPendingImages = 4;

void line(const std::string& text) { writeOut(text + "\n"); }

// "/v1//" becomes "/v1", so a path that starts with a slash can be added without doubling it. Text
// made only of slashes becomes empty.
std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Counts code points, not bytes, so a character of several bytes takes one place. Text already as
// wide as `width` is returned whole, never cut.
std::string padRight(std::string_view text, std::size_t width) {
  std::string out(text);
  for (std::size_t n = utf8::length(text); n < width; ++n) out.push_back(' ');
  return out;
}

void saveQuietly(const Config& config) {
  // Only /key reports a failed save; for the others the change holds for
  // the running session.
  [[maybe_unused]] const Status ignored = saveConfig(config);
}

// "on"/"yes" switch on, "off"/"no" off, anything else toggles.
bool switchValue(bool current, std::string_view argument) {
  const std::string word = toLower(argument);
  if (word == "on" || word == "yes") return true;
  if (word == "off" || word == "no") return false;
  return !current;
}

void setKey(Config& config, const std::string& key) {
  // A bare /key shows how it is used and leaves the present key alone.
  if (key.empty()) {
    line(goldText(std::string("  /key ") + build::keyPrefix + "…"));
    return;
  }
  // Set before the save, so the running session uses the new key even when the file cannot be
  // written.
  config.APIKey = key;
  if (const Status saved = saveConfig(config); !saved) {
    line(redText("  ✗ ") + grayText("Could not save the config: " + saved.error().message));
    return;
  }
  line(dimText("  key saved"));
}

void setBase(Config& config, const std::string& url) {
  if (url.empty()) {
    line(goldText("  /base https://…/v1"));
    return;
  }
  config.BaseURL = withoutTrailingSlashes(url);
  saveQuietly(config);
  line(dimText("  base → ") + whiteText(config.BaseURL));
}

void showUsage(const Config& config) {
  // The deadline keeps a service that does not answer from holding up the prompt for more than
  // about ten seconds.
  const cancelContext context = cancelContext().withTimeout(10s);
  const auto usage = fetchUsage(context, config);
  if (!usage) {
    printError(usage.error());
    return;
  }
  const usageResponse& u = *usage;
  line("");
  kv("today", commas(u.Today) + " / " + commas(u.DailyLimit));
  kv("left today", commas(u.DailyLeft));
  kv("this week", commas(u.DailyLimit) + " daily · " + commas(u.WeeklyLimit) + " weekly");
  kv("left this week", commas(u.WeeklyLeft));
  kv("bonus pot", commas(u.Bonus));
  kv("available now", commas(u.TotalLeft));
  line("");
}

void attachImage(const std::string& path) {
  if (path.empty()) {
    line(goldText("  /image PATH — PNG, JPEG, WebP or GIF, up to 10 MB"));
    return;
  }
  // A reference to the shared turn state, so the push below outlives this call.
  std::vector<std::string>& pending = turnState().pendingImages;
  // Checked before loading, so a full list is refused without reading the file.
  if (pending.size() >= maxPendingImages) {
    line(goldText("  at most 4 images per message"));
    return;
  }
  const auto attachment = loadImageAttachmentCrop(path, {});
  if (!attachment) {
    printError(attachment.error());
    return;
  }
  pending.push_back(attachment->DataURL);
  // Rounds up, so a small image never shows as 0 KB: 2049 bytes give (2049 + 1023) / 1024 = 3.
  const std::size_t kilobytes = (attachment->EncodedBytes + 1023) / 1024;
  line(dimText("  image attached → ") +
       whiteText(std::to_string(attachment->Width) + "×" + std::to_string(attachment->Height) + " · " +
                 std::to_string(kilobytes) + " KB"));
}

// An id is taken as typed, without asking the service whether it has such a model; only the bare
// command fetches the list.
void modelCommand(Config& config, const std::string& id) {
  if (!id.empty()) {
    config.Model = id;
    saveQuietly(config);
    line(dimText("  model → ") + whiteText(id));
    return;
  }
  const cancelContext context = cancelContext().withTimeout(12s);
  const auto models = fetchModels(context, config);
  if (!models) {
    printError(models.error());
    return;
  }
  line("");
  for (const std::string& model : *models) {
    // The configured model may be missing from the service's list, and then no row is marked.
    if (model == config.Model) line(limeText("  ▸ ") + whiteText(model) + grayText("  current"));
    else line(grayText("  · ") + softText(model));
  }
  line("");
}

void effortCommand(Config& config, const std::string& argument) {
  const std::string level = toLower(argument);
  if (level == "low" || level == "medium" || level == "high") {
    config.Effort = level;
  } else if (level.empty() || level == "none" || level == "off") {
    // An empty Effort stands for no level chosen and is shown as the provider default. A bare
    // /effort ends up here too.
    config.Effort.clear();
  } else {
    line(goldText("  effort must be low, medium, high or none"));
  }
  saveQuietly(config);
  line(dimText("  effort → ") + whiteText(config.Effort.empty() ? "provider default" : config.Effort));
}

}  // namespace

// "/Image  my  Cat.png" gives the word "/image" and the argument "my Cat.png". The argument keeps
// its case because keys, paths and model ids may depend on it. A blank line gives two empty
// strings.
commandLine splitCommand(std::string_view text) {
  commandLine parsed;
  const std::vector<std::string_view> fields = splitFields(text);
  if (fields.empty()) return parsed;
  parsed.word = toLower(fields.front());
  for (std::size_t i = 1; i < fields.size(); ++i) {
    // Field 1 is the first of the argument, so blanks go between fields and none in front.
    if (i > 1) parsed.argument.push_back(' ');
    parsed.argument.append(fields[i]);
  }
  return parsed;
}

// Two blanks, a label padded to 15 and one more blank put the value after 18 columns; a longer
// label pushes its value to the right.
void kv(std::string_view label, std::string_view value) {
  line("  " + grayText(padRight(label, 15)) + " " + whiteText(value));
}

void printHelp() {
  // Rows are printed in this order. The table is separate from the comparisons in handleCommand,
  // so a new command has to be added in both places.
  static constexpr std::pair<std::string_view, std::string_view> rows[] = {
      {"/model [id]", "pick a model, or list the ones available"},
      {"/effort [level]", "low · medium · high · none"},
      {"/usage", "exact tokens left, today and this week"},
      {"/tools [on|off]", "file and shell tools"},
      {"/computer [on|off]", "screenshot, click, type and press keys"},
      {"/image <path>", "attach an image to your next message"},
      {"/clear", "forget this conversation"},
      {"/key <key>", "save a different API key"},
      {"/base <url>", "point at another Tolvo"},
      {"/setup", "guided setup"},
      {"/exit", "leave"},
  };
  line("");
  // 18 is the length of the longest entry, "/computer [on|off]"; a longer one would push its
  // description out of line.
  for (const auto& [command, description] : rows)
    line("  " + limeText(padRight(command, 18)) + " " + grayText(description));
  line("");
  line(grayText("  Enter sends. Ctrl+C stops a reply without leaving the session."));
  line("");
}

// Unknown words and failed commands also return true, so a mistake does not end the session.
bool handleCommand(Config& config, std::vector<Message>& conversation, std::string_view text) {
  const commandLine command = splitCommand(text);
  const std::string& word = command.word;
  const std::string& argument = command.argument;

  if (word == "/help" || word == "/?") {
    printHelp();
  } else if (word == "/quit" || word == "/q" || word == "/exit") {
    return false;
  } else if (word == "/key") {
    setKey(config, argument);
  } else if (word == "/base") {
    setBase(config, argument);
  } else if (word == "/setup") {
    runSetup(config);
  } else if (word == "/tools") {
    // A bare /tools flips the switch, and so does a word that switchValue does not know.
    config.Tools = switchValue(config.Tools, argument);
    saveQuietly(config);
    line(dimText("  tools → ") + whiteText(config.Tools ? "on" : "off"));
  } else if (word == "/computer") {
    config.Computer = switchValue(config.Computer, argument);
    saveQuietly(config);
    line(dimText("  computer use → ") + whiteText(config.Computer ? "on — screenshot, click, type, keys" : "off"));
  } else if (word == "/usage" || word == "/tokens") {
    showUsage(config);
  } else if (word == "/clear") {
    // Cut down to one fresh system message rather than to nothing, so that the next request still
    // opens with the prompt.
    conversation.assign(1, makeMessage("system", systemPrompt()));
    // Images attached but not yet sent are dropped too, or they would turn up in the new
    // conversation.
    turnState().pendingImages.clear();
    line(dimText("  conversation cleared"));
  } else if (word == "/image") {
    attachImage(argument);
  } else if (word == "/model" || word == "/models") {
    modelCommand(config, argument);
  } else if (word == "/effort") {
    effortCommand(config, argument);
  } else {
    line(goldText("  unknown command ") + whiteText(word) + grayText(" · /help"));
  }
  return true;
}

}  // namespace tolvo
