/*
 * Checks the command line that carries a confinement request to the sandbox launcher. One test
 * writes a full request with launcherArguments and reads it back with parseLauncherArguments, so
 * the two must agree field by field. The others give the reader lists that are altered or written
 * by hand, to pin its defaults and the exact message of each refusal. The requests are only
 * converted here; no test launches the command it describes.
 */
#include "sandbox/confinement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvo::sandbox {
namespace {

confinementRequest fullRequest() {
  confinementRequest request;
  request.workingDir = "/work/project";
  // Two entries, so that reading back also proves that none is lost and that their order is kept.
  request.writable = {"/tmp/s/tmp", "/home/u/.cache/go-build"};
  request.hidden = {"/home/u/.ssh", "/home/u/.tolvo"};
  request.readOnly = {"/work/project/.git/hooks"};
  // Network, landlock and seccomp are set against the reader's defaults, so a switch that the
  // writer dropped would show up as a difference. Namespaces has its default value.
  request.network = true;
  request.landlock = false;
  request.namespaces = true;
  request.seccomp = false;
  request.reportPath = "/tmp/s/report-1";
  request.overlayUpper = "/tmp/s/upper";
  // The last word contains both = and --, marks the reader looks for, and must still come back as
  // one untouched word.
  request.command = {"/bin/sh", "-c", "echo a=b -- c"};
  return request;
}

TEST(LauncherArguments, ReadBackAsTheSameRequest) {
  const confinementRequest request = fullRequest();
  const auto args = launcherArguments(request);
  ASSERT_EQ(args.front(), launcherMarker);
  const auto parsed = parseLauncherArguments(args);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->workingDir, request.workingDir);
  EXPECT_EQ(parsed->writable, request.writable);
  EXPECT_EQ(parsed->hidden, request.hidden);
  EXPECT_EQ(parsed->readOnly, request.readOnly);
  EXPECT_EQ(parsed->network, request.network);
  EXPECT_EQ(parsed->landlock, request.landlock);
  EXPECT_EQ(parsed->namespaces, request.namespaces);
  EXPECT_EQ(parsed->seccomp, request.seccomp);
  EXPECT_EQ(parsed->reportPath, request.reportPath);
  EXPECT_EQ(parsed->overlayUpper, request.overlayUpper);
  EXPECT_EQ(parsed->command, request.command);
}

TEST(LauncherArguments, LeaveOutTheOverlayWhenThereIsNone) {
  confinementRequest request = fullRequest();
  request.overlayUpper.reset();
  const auto parsed = parseLauncherArguments(launcherArguments(request));
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->overlayUpper);
}

TEST(LauncherArguments, DefaultToEveryMechanismAndNoNetwork) {
  // Only the marker, workdir, report and a command are given. Workdir and report cannot be left
  // out too: NoWorkdir and NoReport below are refused.
  const auto parsed =
      parseLauncherArguments({std::string(launcherMarker), "workdir=/p", "report=/r", "--", "/bin/true"});
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->network);
  EXPECT_TRUE(parsed->landlock && parsed->namespaces && parsed->seccomp);
}

struct badArguments {
  // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> args;
  const char* error;
};

class BadLauncherArguments : public ::testing::TestWithParam<badArguments> {};

TEST_P(BadLauncherArguments, AreRefused) {
  const auto parsed = parseLauncherArguments(GetParam().args);
  ASSERT_FALSE(parsed);
  // Compared whole, so rewording a message means changing the table as well.
  EXPECT_EQ(parsed.error().message, GetParam().error);
}

const std::string marker(launcherMarker);

// The first two cases lack the marker and get the same message whatever else they hold. Each later
// case starts with the marker and breaks one rule, so its message can be traced to that rule. A
// missing separator reads as a missing command.
INSTANTIATE_TEST_SUITE_P(
    Sandbox, BadLauncherArguments,
    ::testing::Values(
        badArguments{"NoMarker",
                     {"workdir=/p", "report=/r", "--", "/bin/true"},
                     "sandbox launcher: not a launcher command line"},
        badArguments{"Nothing", {}, "sandbox launcher: not a launcher command line"},
        badArguments{"UnknownName",
                     {marker, "workdir=/p", "report=/r", "extra=1", "--", "/bin/true"},
                     "sandbox launcher: unknown argument \"extra=1\""},
        badArguments{"NoEquals",
                     {marker, "workdir=/p", "report=/r", "network", "--", "/bin/true"},
                     "sandbox launcher: unknown argument \"network\""},
        badArguments{"WorkdirTwice",
                     {marker, "workdir=/p", "workdir=/q", "report=/r", "--", "/bin/true"},
                     "sandbox launcher: workdir given twice"},
        badArguments{
            "EmptyWorkdir", {marker, "workdir=", "report=/r", "--", "/bin/true"}, "sandbox launcher: workdir is empty"},
        badArguments{"NoWorkdir", {marker, "report=/r", "--", "/bin/true"}, "sandbox launcher: no workdir"},
        badArguments{"NoReport", {marker, "workdir=/p", "--", "/bin/true"}, "sandbox launcher: no report"},
        badArguments{"EmptyWritable",
                     {marker, "workdir=/p", "report=/r", "write=", "--", "/bin/true"},
                     "sandbox launcher: write is empty"},
        badArguments{"SwitchNotOnOrOff",
                     {marker, "workdir=/p", "report=/r", "network=yes", "--", "/bin/true"},
                     "sandbox launcher: network is on or off, not \"yes\""},
        badArguments{"UpperTwice",
                     {marker, "workdir=/p", "report=/r", "upper=/u", "upper=/v", "--", "/bin/true"},
                     "sandbox launcher: upper given twice"},
        badArguments{"NoSeparator", {marker, "workdir=/p", "report=/r"}, "sandbox launcher: no command"},
        badArguments{"NoCommand", {marker, "workdir=/p", "report=/r", "--"}, "sandbox launcher: no command"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tolvo::sandbox
