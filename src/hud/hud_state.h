#pragma once
// The overlay's state, shared by the overlay operations, the launch and each
// session's exit watcher. The overlay (hudOverlay) owns it.
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvo {

class hudSession;

struct hudState {
  // The overlay mutex. It may be held while taking a session's own lock,
  // never the other way round.
  std::mutex mu;
  std::shared_ptr<hudSession> current;
  // Overlays whose process ended by itself this turn; hudClose waits for
  // their tasks and removes their files.
  std::vector<std::shared_ptr<hudSession>> ended;
  int seq = 0;                     // counts every hudBegin until hudClose
  std::filesystem::path stopPath;  // empty when no overlay was launched
  bool announced = false;          // the "overlay active" notice was printed
  bool bannerShown = false;        // the terminal banner stands in for the overlay
};

}  // namespace tolvo
