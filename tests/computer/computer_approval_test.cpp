// The pause of computer_wait: it runs out, or a stop cuts it short with the
// stop error, which its callers know by its kind.
#include "computer/computer_approval.h"

#include <gtest/gtest.h>

#include "support/tool_bench.h"

namespace tolvo {
namespace {

TEST(WaitSeconds, RunsOutOrEndsWithAnErrorOfKindStopped) {
  test::ToolBench bench;
  EXPECT_TRUE(waitSeconds(0.1, bench.stop).ok());

  bench.turn.stop(stopCause::interrupt);
  const Status waited = waitSeconds(10, bench.stop);
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().kind, errorKind::stopped) << waited.error().message;
}

}  // namespace
}  // namespace tolvo
