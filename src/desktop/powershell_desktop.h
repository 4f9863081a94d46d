#pragma once
// The desktop driven by generated Windows PowerShell scripts, one fresh
// PowerShell process per action (see powershell.h). Used on Windows and
// wherever a program named powershell is on the search path.
#include "core/desktop.h"
#include "core/stop.h"

namespace tolvo {

class powershellDesktop final : public desktopBackend {
 public:
  // Every script is killed within about 100 ms of `stop` saying so.
  explicit powershellDesktop(const stopCheck& stop) : stop_(stop) {}

  Status moveMouse(std::int64_t x, std::int64_t y) override;
  Status clickMouse(std::int64_t x, std::int64_t y, std::string_view button, std::int64_t count,
                    const std::vector<std::string>& modifiers) override;
  Status dragMouse(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                   std::string_view button) override;
  Status scroll(std::int64_t amount) override;
  Status pressKey(std::string_view shortcut) override;
  // Through the clipboard, which keeps the text afterwards.
  Status typeText(std::string_view text) override;
  Result<std::string> listWindows() override;
  Result<std::string> focusWindow(std::string_view titlePart) override;
  std::string activeWindow() override;
  Result<std::string> screenInfo() override;
  screenSize displaySize() override;
  pointerSpot pointerPosition() override;
  Status captureScreen(std::string_view path) override;

 private:
  // Runs an action's script for its effect only.
  Status act(const std::string& script) const;

  const stopCheck& stop_;
};

}  // namespace tolvo
