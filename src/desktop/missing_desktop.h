#pragma once
// The desktop of a machine where the computer tools cannot work: every
// action fails with the reason, every query answers empty. The computer
// tools are not offered there, so only a call the model makes anyway (from
// an earlier conversation, say) meets it.
#include <string>

#include "core/desktop.h"

namespace tolvo {

class missingDesktop final : public desktopBackend {
 public:
  // `reason` as desktopChoice words it: "no X display answers at \":7\"".
  explicit missingDesktop(std::string reason);

  Status moveMouse(std::int64_t, std::int64_t) override { return failure(); }
  Status clickMouse(std::int64_t, std::int64_t, std::string_view, std::int64_t,
                    const std::vector<std::string>&) override {
    return failure();
  }
  Status dragMouse(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::string_view) override {
    return failure();
  }
  Status scroll(std::int64_t) override { return failure(); }
  Status pressKey(std::string_view) override { return failure(); }
  Status typeText(std::string_view) override { return failure(); }
  Result<std::string> listWindows() override { return failure(); }
  Result<std::string> focusWindow(std::string_view) override { return failure(); }
  std::string activeWindow() override { return ""; }
  Result<std::string> screenInfo() override { return failure(); }
  screenSize displaySize() override { return {}; }
  pointerSpot pointerPosition() override { return {}; }
  Status captureScreen(std::string_view) override { return failure(); }

 private:
  Error failure() const { return fail(message_); }

  std::string message_;
};

}  // namespace tolvo
