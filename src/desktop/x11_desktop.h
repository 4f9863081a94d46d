#pragma once
// The desktop of an X display (X11, or XWayland under Wayland), driven
// through synthetic input (XTEST) on one connection that lives as long as
// the desktop. Pointer and keyboard actions keep the PowerShell desktop's
// steps and pauses; typing presses a key per character, lending spare keys
// to characters the keyboard layout lacks; the screen is the X screen's
// root window. Only POSIX files include this header.
#include <chrono>
#include <memory>

#include "core/desktop.h"
#include "core/stop.h"
#include "desktop/x11_display.h"
#include "desktop/x11_keyboard.h"

namespace tolvo {

class x11Desktop final : public desktopBackend {
 public:
  // Drags and typing give up between their steps once `stop` says so,
  // releasing whatever they hold.
  x11Desktop(std::unique_ptr<x11Display> display, const stopCheck& stop);
  ~x11Desktop() override;

  Status moveMouse(std::int64_t x, std::int64_t y) override;
  Status clickMouse(std::int64_t x, std::int64_t y, std::string_view button, std::int64_t count,
                    const std::vector<std::string>& modifiers) override;
  Status dragMouse(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                   std::string_view button) override;
  Status scroll(std::int64_t amount) override;
  Status pressKey(std::string_view shortcut) override;
  Status typeText(std::string_view text) override;
  Result<std::string> listWindows() override;
  Result<std::string> focusWindow(std::string_view titlePart) override;
  std::string activeWindow() override;
  Result<std::string> screenInfo() override;
  screenSize displaySize() override;
  pointerSpot pointerPosition() override;
  Status captureScreen(std::string_view path) override;

 private:
  std::unique_ptr<x11Display> display_;
  x11Keyboard keyboard_;  // gives lent keys back before the connection closes
  const stopCheck& stop_;
};

}  // namespace tolvo
