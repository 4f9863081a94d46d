// The processors a process may use follow its affinity, not the machine.
#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace tolvo {
namespace {

TEST(UsableProcessors, FollowTheAffinityOfTheCaller) {
  const unsigned all = platform::usableProcessors();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
  // On a thread of its own, so that the narrowing ends with it.
  unsigned narrowed = 0;
  std::thread([&] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    CPU_ZERO(&allowed);
    CPU_SET(first, &allowed);
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    narrowed = platform::usableProcessors();
  }).join();
  EXPECT_EQ(narrowed, 1u);
  EXPECT_EQ(platform::usableProcessors(), all) << "the caller's own set is untouched";
}

}  // namespace
}  // namespace tolvo
