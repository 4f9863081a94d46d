// `tolvo models` as a user runs it, against the mock service.
#include <gtest/gtest.h>

#include "support/mock_service.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

class ModelsCommand : public ::testing::Test {
 protected:
  // Serves as both the home and the working directory of the program, which keeps the run apart
  // from the files of whoever runs the tests.
  test::TempDir home;
  test::mockService service;

  // The key is optional so that a test can run the program with no key set, which differs from
  // passing an empty one.
  test::ProgramResult run(std::optional<std::string> key) {
    test::ProgramRun r;
    r.args = {"models"};
    r.env = test::cleanEnv(home.str());
    r.env["TOLVO_BASE_URL"] = service.baseURL();
    r.env["TOLVO_API_KEY"] = key;
    r.workingDir = home.str();
    return test::runTolvo(r);
  }
};

TEST_F(ModelsCommand, PrintsOneIdPerLine) {
  service.serve("GET", "/models", test::answer(200, test::modelsBody({"tolvo-large", "tolvo-small", "tolvo-code"})));
  const auto result = run("tv_key");
  EXPECT_EQ(result.status, 0);
  // An exact comparison: the service's order is kept and the last id also ends with a newline.
  EXPECT_EQ(result.out, "tolvo-large\ntolvo-small\ntolvo-code\n");
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer tv_key");
}

TEST_F(ModelsCommand, RejectedKeyIsReportedOnStandardError) {
  service.serve("GET", "/models", test::answer(401, R"({"error":{"message":"missing key"}})"));
  // Even without a key the request goes out; the service's own message then follows the fixed
  // advice on the same line.
  const auto result = run(std::nullopt);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Tolvo rejected the API key (401). Run /key or `tolvo setup`. missing key\n");
}

TEST_F(ModelsCommand, EmptyListPrintsNothing) {
  service.serve("GET", "/models", test::answer(200, test::modelsBody({})));
  const auto result = run("tv_key");
  // An empty list counts as success, so a script sees status 0 and no output.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace tolvo
