#include <gtest/gtest.h>

#include "platform/piped_child.h"

namespace tolvo::platform {
namespace {

// Every character cmd.exe reads as syntax reaches the batch file escaped:
// once in the script's path, three times in the arguments, which a batch
// file reading %* passes through cmd.exe again.
TEST(BatchCommandLine, EscapesWhatCmdWouldObey) {
  struct example {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<example> examples{
      {{}, R"(/d /s /c "^"C:\n\npx.cmd^"")"},
      {{"-y"}, R"(/d /s /c "^"C:\n\npx.cmd^" ^^^"-y^^^"")"},
      {{"a&calc"}, R"(/d /s /c "^"C:\n\npx.cmd^" ^^^"a^^^&calc^^^"")"},
      {{"%PATH%"}, R"(/d /s /c "^"C:\n\npx.cmd^" ^^^"^^^%PATH^^^%^^^"")"},
      {{"two words", ""}, R"(/d /s /c "^"C:\n\npx.cmd^" ^^^"two^^^ words^^^" ^^^"^^^"")"},
      {{R"(q"uote\)"}, R"(/d /s /c "^"C:\n\npx.cmd^" ^^^"q\^^^"uote\\^^^"")"},
  };
  for (const example& one : examples) EXPECT_EQ(batchCommandLine(R"(C:\n\npx.cmd)", one.args), one.line) << one.line;
}

}  // namespace
}  // namespace tolvo::platform
