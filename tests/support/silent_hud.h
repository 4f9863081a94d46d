#pragma once
// An overlay that is never there: every report is dropped, a capture never
// waits and no stop comes from it. For benchmarks and tests that drive tools
// without one.
#include <string>

#include "core/hud_port.h"

namespace tolvo::test {

class SilentHud final : public hudPort {
 public:
  void begin(const std::string&, const std::string&, int, int) override {}
  bool hideForCapture() override { return true; }
  void showAfterCapture() override {}
  bool stopRequested() override { return false; }
  void close() override {}
};

}  // namespace tolvo::test
