#pragma once
// What the computer-use tests share: an overlay that records what it is told
// and can play a stop request or a refusal to hide, scripted answers to the
// approval question, and a clean turn state around each test.
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/message.h"
#include "computer/desktop_overlay.h"
#include "session/turn_state.h"
#include "workspace/approval.h"

namespace tolvo::test {

class RecordingOverlay final : public desktopOverlay {
 public:
  struct report {
    std::string action, detail;
    int x, y;
    bool operator==(const report&) const = default;
    friend void PrintTo(const report& r, std::ostream* os) {
      *os << "{" << r.action << " | " << r.detail << " | " << r.x << "," << r.y << "}";
    }
  };

  RecordingOverlay() { setComputerOverlay(this); }
  ~RecordingOverlay() override { setComputerOverlay(nullptr); }

  void begin(const std::string& action, const std::string& detail, int x, int y) override {
    std::lock_guard lock(mutex_);
    reports_.push_back({action, detail, x, y});
  }
  bool hideForCapture() override {
    ++hideCalls;
    return hides;
  }
  void showAfterCapture() override { ++showCalls; }
  // Like the real overlay: a pending request is reported once and latches the flag.
  bool stopRequested() override {
    if (!stopPending.exchange(false)) return false;
    setHudStopFlag();
    return true;
  }

  std::vector<report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  bool hides = true;
  int hideCalls = 0;
  int showCalls = 0;
  std::atomic<bool> stopPending{false};

 private:
  mutable std::mutex mutex_;
  std::vector<report> reports_;
};

// Answers the approval question from a list (no when it runs out) and keeps
// the questions asked.
class ScriptedApproval {
 public:
  approvalPrompt prompt() {
    return [this](std::string_view question) {
      questions.emplace_back(question);
      if (onQuestion) onQuestion();
      return questions.size() <= answers.size() && answers[questions.size() - 1];
    };
  }

  std::vector<bool> answers;
  std::vector<std::string> questions;
  std::function<void()> onQuestion;  // runs while the question is open
};

// A fresh turn before and after each test.
class FreshTurn {
 public:
  FreshTurn() { resetTurnState(); }
  ~FreshTurn() { resetTurnState(); }
};

inline ToolCall computerCall(std::string name, std::string arguments) {
  ToolCall call;
  call.ID = "call_1";
  call.Function.Name = std::move(name);
  call.Function.Arguments = std::move(arguments);
  return call;
}

}  // namespace tolvo::test
