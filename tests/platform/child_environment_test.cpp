// The API key stays with the program: no command or script it starts gets
// it, whether the program's own environment has it or a request names it.
#include <gtest/gtest.h>

#include <string>

#include "platform/child.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvo::platform {
namespace {

#ifdef _WIN32
// A bare name without a path: the first test hands it to runProcess as it is, the second resolves
// it with findOnSearchPath first.
const char* const interpreter = "cmd";
const std::vector<std::string> listEnvironment = {"/C", "set"};
#else
const char* const interpreter = "sh";
const std::vector<std::string> listEnvironment = {"-c", "env"};
#endif

// Offers the key to the child by both routes at once, the inherited environment and the request,
// next to a harmless variable on each. The members are set up before a test body runs, so a child
// started there inherits the changed environment.
class ChildEnvironment : public ::testing::Test {
 protected:
  test::ScopedEnv env{{{"TOLVO_API_KEY", "tv_from_the_environment"}, {"TOLVO_KEPT_PROBE", "kept"}}};
  const std::vector<std::pair<std::string, std::string>> extra = {{"TOLVO_API_KEY", "tv_from_the_request"},
                                                                  {"TOLVO_EXTRA_PROBE", "extra"}};

  // Both key values begin with "tv_from", so one search finds either of them, even under another
  // variable name. The two probes must be present, or an empty listing would pass as one without
  // the key.
  static void expectNoKey(const std::string& listing) {
    EXPECT_EQ(listing.find("TOLVO_API_KEY"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("tv_from"), std::string::npos) << listing;
    // The rest of the environment is there.
    EXPECT_NE(listing.find("TOLVO_KEPT_PROBE=kept"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TOLVO_EXTRA_PROBE=extra"), std::string::npos) << listing;
  }
};

TEST_F(ChildEnvironment, CommandsRunToTheEndNeverGetTheKey) {
  processRequest request;
  request.program = interpreter;
  request.args = listEnvironment;
  request.extraEnv = extra;
  const processResult result = runProcess(request);
  ASSERT_TRUE(result.started()) << result.startError;
  EXPECT_EQ(result.exitCode, 0);
  expectNoKey(result.output);
}

TEST_F(ChildEnvironment, ChildrenRunningBesideTheProgramNeverGetTheKey) {
  const test::TempDir dir;
  auto output = outputFile::create(dir.path() / "environment.txt");
  ASSERT_TRUE(output.ok()) << output.error().message;
  const auto program = findOnSearchPath(interpreter);
  ASSERT_TRUE(program.ok()) << program.error().message;
  childRequest request;
  request.program = *program;
  request.args = listEnvironment;
  request.extraEnv = extra;
  // The child writes into this file, so `output` has to stay open until the child has exited.
  request.output = &*output;
  auto child = childProcess::start(request);
  ASSERT_TRUE(child.ok()) << child.error().message;
  // Waiting comes before closing and reading, since the listing is complete only once the child
  // has ended.
  EXPECT_EQ((*child)->waitForExit(), 0);
  output->close();
  expectNoKey(test::readFile(dir.path() / "environment.txt"));
}

}  // namespace
}  // namespace tolvo::platform
