// Input from a pipe keeps its order: a line already waiting answers the next
// question (on a console it would be dropped instead).
#include <gtest/gtest.h>

#include <filesystem>

#include "support/mock_service.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

TEST(TypedAheadFromAPipe, TheWaitingLineAnswersTheQuestion) {
  test::TempDir home;
  test::TempDir work;
  test::mockService service;
  service.queueChat(test::eventStream(
      {test::chunk::content("Shall I go on?"),
       test::chunk::toolCall(0, "c1", "run_command", R"({"command":"echo yes> answered-from-the-pipe"})")}));
  service.queueChat(test::textReply("Done."));

  test::ProgramRun run;
  run.env = test::cleanEnv(home.str());
  run.env["TOLVO_API_KEY"] = "tv_key";
  run.env["TOLVO_BASE_URL"] = service.baseURL();
  run.stdinText = "go\nyes\n";
  run.workingDir = work.str();
  const test::ProgramResult result = test::runTolvo(run);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Run echo yes> answered-from-the-pipe? [y/N] "), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("earlier input ignored"), std::string::npos) << result.out;
  EXPECT_TRUE(std::filesystem::exists(work.path() / "answered-from-the-pipe")) << result.out;
}

}  // namespace
}  // namespace tolvo
