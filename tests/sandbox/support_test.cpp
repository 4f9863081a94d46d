#include "sandbox/support.h"

#include <gtest/gtest.h>

namespace tolvo::sandbox {
namespace {

support everything() {
  support found;
  found.landlockAbi = 11;
  found.userNamespaces = true;
  found.seccomp = true;
  return found;
}

TEST(SandboxSupport, EverythingConfinesFullyAndSaysNothingIsMissing) {
  EXPECT_TRUE(everything().confinesFully());
  EXPECT_EQ(missingLine(everything()), "");
  EXPECT_EQ(supportSummary(everything()), "Landlock ABI 11 · user namespaces · seccomp");
}

struct missingCase {
  const char* name;
  support found;
  bool confinesAtAll;
  const char* line;
};

support with(void (*change)(support&)) {
  support found = everything();
  change(found);
  return found;
}

class MissingParts : public ::testing::TestWithParam<missingCase> {};

TEST_P(MissingParts, AskForEveryCommandAndSaySo) {
  const support& found = GetParam().found;
  EXPECT_FALSE(found.confinesFully());
  EXPECT_EQ(found.confinesAtAll(), GetParam().confinesAtAll);
  EXPECT_EQ(missingLine(found), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Sandbox, MissingParts,
    ::testing::Values(
        missingCase{"NoLandlock", with([](support& s) { s.landlockAbi = 0; }), true,
                    "Sandbox: no Landlock on this kernel, so commands cannot be kept from writing outside the project; "
                    "every command asks first (Landlock needs Linux 5.13 or later with landlock among the kernel's "
                    "lsm= modules)."},
        missingCase{"NoUserNamespaces", with([](support& s) {
                      s.userNamespaces = false;
                      s.userNamespacesRefused = "user namespace: Operation not permitted";
                    }),
                    true,
                    "Sandbox: user namespaces are refused (user namespace: Operation not permitted), so .git/hooks and "
                    ".git/config cannot be kept read-only and the network is closed by Landlock alone; every command "
                    "asks first, then runs confined as far as the kernel allows (on Ubuntu an AppArmor profile for "
                    "tolvo-sandbox allows them: see the README)."},
        missingCase{"NoSeccomp", with([](support& s) { s.seccomp = false; }), true,
                    "Sandbox: no seccomp user notification, so new user namespaces, io_uring and ptrace cannot be "
                    "refused; every command asks first, then runs confined as far as the kernel allows."},
        missingCase{"AbiJustBelowUnixSockets", with([](support& s) { s.landlockAbi = 8; }), true,
                    "Sandbox: Landlock ABI 8 (9 is needed to refuse connections to Unix sockets such as the Docker "
                    "or D-Bus socket); every command asks first, then runs confined."},
        missingCase{"Nothing", support{}, false,
                    "Sandbox: no Landlock on this kernel, so commands cannot be kept from writing outside the project; "
                    "every command asks first (Landlock needs Linux 5.13 or later with landlock among the kernel's "
                    "lsm= modules)."},
        missingCase{"NotOnThisPlatform",
                    with([](support& s) { s.unavailable = "the sandbox is not available on Windows yet"; }), false,
                    "Sandbox: the sandbox is not available on Windows yet; every command asks first, unconfined."}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SandboxSupport, TheUnixSocketAbiItselfConfinesFully) {
  EXPECT_TRUE(with([](support& s) { s.landlockAbi = 9; }).confinesFully());
}

TEST(SandboxSupport, SummaryNamesWhatIsMissing) {
  support found;
  found.userNamespacesRefused = "simulated";
  EXPECT_EQ(supportSummary(found), "no Landlock · user namespaces refused (simulated) · no seccomp user notification");
}

}  // namespace
}  // namespace tolvo::sandbox
