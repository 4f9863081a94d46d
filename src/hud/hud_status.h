#pragma once
// The state the program hands to the overlay process through state.json.
#include <cstdint>
#include <optional>
#include <string>

namespace tolvo {

struct hudStatus {
  bool Active = false;  // false tells the overlay to close
  int PID = 0;          // the agent; the overlay closes when it is gone
  std::string Action;   // what the agent is doing ("Typing", "Starting" ...)
  std::string Detail;   // e.g. the pointer target "640, 360"
  int X = 0;            // screen point of the action, when it has one
  int Y = 0;
  int Seq = 0;                 // number of the action; a new value makes the overlay pulse
  std::optional<bool> Hidden;  // absent: never asked to hide or show
  std::int64_t StartedAt = 0;  // Unix seconds when this overlay was launched
};

// The time now in Unix seconds, as StartedAt holds it.
std::int64_t unixSecondsNow();

// One JSON object, keys in field order: "active", "pid" and "startedAt"
// always; "action" and "detail" when not empty; "x", "y" and "seq" when not
// zero; "hidden" when present, false included.
std::string hudStatusJson(const hudStatus& status);

}  // namespace tolvo
