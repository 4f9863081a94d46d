/*
 * Turns a status into the JSON text of the state file and supplies the clock value used for its
 * start time.
 */
#include "hud/hud_status.h"

#include <chrono>

#include "util/json_writer.h"

namespace tolvo {

std::string hudStatusJson(const hudStatus& status) {
  std::string out;
  json::Writer writer(out);
  writer.beginObject();
  writer.key("active").boolean(status.Active);
  writer.key("pid").integer(status.PID);
  // Empty texts and zero numbers are left out: the point 0,300 yields only "y":300.
  if (!status.Action.empty()) writer.key("action").string(status.Action);
  if (!status.Detail.empty()) writer.key("detail").string(status.Detail);
  if (status.X != 0) writer.key("x").integer(status.X);
  if (status.Y != 0) writer.key("y").integer(status.Y);
  if (status.Seq != 0) writer.key("seq").integer(status.Seq);
  // Tests presence, not value, so an explicit false is written as "hidden":false.
  if (status.Hidden) writer.key("hidden").boolean(*status.Hidden);
  writer.key("startedAt").integer(status.StartedAt);
  writer.endObject();
  return out;
}

std::int64_t unixSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tolvo
