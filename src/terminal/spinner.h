#pragma once
// The "thinking" spinner shown while a reply is awaited: a task of its own
// that redraws one dim line at a fixed interval until it is stopped.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "terminal/output_sink.h"

namespace tolvo {

class spinner {
 public:
  static constexpr std::chrono::milliseconds defaultInterval{90};

  // Starts drawing to `out`: the first frame one interval from now, then one
  // per interval, each erasing the line and writing a Braille frame and
  // " thinking". Only to be started while the colour flag is on.
  spinner(outputSink& out, std::chrono::milliseconds interval);
  ~spinner();
  spinner(const spinner&) = delete;
  spinner& operator=(const spinner&) = delete;

  // Returns once the spinner has erased its line and will write nothing
  // more; from then on the caller owns the output. A second call does
  // nothing.
  void stop();

 private:
  void run(outputSink& out, std::chrono::milliseconds interval);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  std::thread task_;
};

}  // namespace tolvo
