// An error keeps its message as worded and carries the kind callers branch on.
#include "util/result.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvo {
namespace {

// Both returns rely on implicit conversion to Result<int>, one from the value and one from the
// Error.
Result<int> parsed(bool works, Error failure) {
  if (works) return 7;
  return failure;
}

TEST(Result, AnErrorCarriesItsKindThroughAResult) {
  const struct {
    Error made;
    errorKind kind;
  } cases[] = {
      {fail("plain"), errorKind::other},
      {fail(errorKind::io, "read error"), errorKind::io},
      {Error{"worded here"}, errorKind::other},
      {Error{"EOF", errorKind::endOfInput}, errorKind::endOfInput},
  };
  for (const auto& c : cases) {
    // Kind and message must survive being wrapped in the Result. An error made without naming a
    // kind carries errorKind::other.
    const Result<int> result = parsed(false, c.made);
    ASSERT_FALSE(result.ok()) << c.made.message;
    EXPECT_EQ(result.error().kind, c.kind) << c.made.message;
    EXPECT_EQ(result.error().message, c.made.message);
    // A Status is made directly from an Error and must keep the kind too.
    const Status status = c.made;
    EXPECT_EQ(status.error().kind, c.kind) << c.made.message;
  }
  EXPECT_EQ(*parsed(true, fail("unused")), 7);
}

}  // namespace
}  // namespace tolvo
