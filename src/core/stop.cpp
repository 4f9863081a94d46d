/*
 * Polls the overlay's banner from a thread and words a stop by its cause.
 */
#include "core/stop.h"

namespace tolvo {

// The thread uses `hud` by reference, so the overlay must outlive the watch.
hudBannerWatch::hudBannerWatch(const cancelContext& signal, hudPort& hud)
    : life_(signal.child()), task_([signal, &hud, life = life_] {
        while (!life.waitFor(period)) {
          if (hud.stopRequested()) signal.cancel(stopCause::hud);
        }
      }) {}

hudBannerWatch::~hudBannerWatch() {
  // Without the cancel, the join would wait until the signal itself ended.
  life_.cancel();
  task_.join();
}

std::string stopWording(stopCause cause) { return cause == stopCause::hud ? "stopped from the Tolvo HUD" : "stopped"; }

Error stopError(stopCause cause) { return fail(errorKind::stopped, stopWording(cause)); }

}  // namespace tolvo
