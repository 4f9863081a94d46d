#include "terminal/spinner.h"

#include <array>
#include <string>
#include <string_view>

#include "terminal/palette.h"

namespace tolvo {
namespace {
constexpr std::array<std::string_view, 10> frames{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
}

spinner::spinner(outputSink& out, std::chrono::milliseconds interval)
    : task_([this, &out, interval] { run(out, interval); }) {}

spinner::~spinner() { stop(); }

void spinner::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_one();
  if (task_.joinable()) task_.join();
}

void spinner::run(outputSink& out, std::chrono::milliseconds interval) {
  using clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  auto due = clock::now() + interval;
  for (std::size_t tick = 0; !wake_.wait_until(lock, due, [this] { return stopRequested_; }); ++tick) {
    out.write(std::string(palette::eraseLine) + dimText(std::string(frames[tick % frames.size()]) + " thinking"));
    // Like a ticker: keep the beat, but after a stall draw the next frame a
    // whole interval later rather than in a burst.
    due += interval;
    if (due < clock::now()) due = clock::now() + interval;
  }
  out.write(palette::eraseLine);
}

}  // namespace tolvo
