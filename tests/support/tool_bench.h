#pragma once
// What the tool tests share: an overlay that records what it is told and can
// play a stop request or a refusal to hide, scripted answers to the approval
// question, arguments from a JSON text, and a bench that holds a turn state,
// the stop check, the PowerShell desktop and a tool context over them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/hud_port.h"
#include "core/message.h"
#include "core/stop.h"
#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/turn_state.h"
#include "desktop/powershell_desktop.h"
#include "support/styled_text.h"
#include "terminal/change_text.h"

namespace tolvo::test {

class RecordingHud final : public hudPort {
 public:
  struct report {
    std::string action, detail;
    int x, y;
    bool operator==(const report&) const = default;
    friend void PrintTo(const report& r, std::ostream* os) {
      *os << "{" << r.action << " | " << r.detail << " | " << r.x << "," << r.y << "}";
    }
  };

  void begin(const std::string& action, const std::string& detail, int x, int y) override {
    std::lock_guard lock(mutex_);
    reports_.push_back({action, detail, x, y});
  }
  bool hideForCapture() override {
    ++hideCalls;
    return hides;
  }
  void showAfterCapture() override { ++showCalls; }
  // Like the real overlay: a pending request is reported once.
  bool stopRequested() override { return stopPending.exchange(false); }
  void close() override { ++closeCalls; }

  std::vector<report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  bool hides = true;
  int hideCalls = 0;
  int showCalls = 0;
  int closeCalls = 0;
  std::atomic<bool> stopPending{false};

 private:
  mutable std::mutex mutex_;
  std::vector<report> reports_;
};

// A change preview as the terminal shows it without colour.
inline std::string plainText(const changePreview& preview) {
  ColourScope colour(false);
  return changeText(preview, 100);
}

// A command's changes as the terminal shows them without colour.
inline std::string plainText(const changeListing& listing) {
  ColourScope colour(false);
  return changeListingText(listing, 100);
}

// Answers the approval question from a list (no when it runs out), or always
// the same, and keeps the questions asked.
class ScriptedApproval {
 public:
  approvalPrompt prompt() {
    return [this](const approvalQuestion& question) -> approvalVerdict {
      questions.push_back(question.text());
      subjects.push_back(question.subject);
      previews.push_back((question.preview ? plainText(*question.preview) : "") +
                         (question.listing ? plainText(*question.listing) : ""));
      notes.push_back(question.note);
      if (onQuestion) onQuestion();
      approvalVerdict verdict(always ? *always : questions.size() <= answers.size() && answers[questions.size() - 1]);
      if (!verdict) verdict.reason = declineReason;
      return verdict;
    };
  }

  std::vector<bool> answers;
  std::optional<bool> always;
  std::vector<std::string> questions;  // each in one piece
  std::vector<std::string> subjects;
  std::vector<std::string> previews;  // as a terminal without colour shows them; empty for none
  std::vector<std::string> notes;
  std::function<void()> onQuestion;  // runs while the question is open
  std::string declineReason;         // the user's words with every no
};

// Arguments decoded from a JSON text that must be valid.
inline toolArgs args(std::string_view text) {
  auto decoded = toolArgs::decode(text);
  EXPECT_TRUE(decoded.ok()) << text;
  return decoded.ok() ? std::move(*decoded) : toolArgs();
}

// A fresh turn, an overlay that records, scripted approval answers and the
// PowerShell desktop, with a tool context over them in `dir`.
struct ToolBench {
  turnState turn;
  RecordingHud hud;
  stopCheck stop{turn};
  powershellDesktop desktop{stop};
  ScriptedApproval approval;

  toolContext context(bool approve = true, std::filesystem::path dir = std::filesystem::current_path()) {
    return {approve, approval.prompt(), stop, hud, desktop, turn, std::move(dir)};
  }
  // A context that asks nothing, in the current directory.
  toolContext quiet() { return context(false); }
  // A context that asks and is always answered `yes` (or always no).
  toolContext answering(bool yes) {
    approval.always = yes;
    return context(true);
  }
};

inline ToolCall toolCall(std::string name, std::string arguments) {
  ToolCall call;
  call.ID = "call_1";
  call.Function.Name = std::move(name);
  call.Function.Arguments = std::move(arguments);
  return call;
}

}  // namespace tolvo::test
