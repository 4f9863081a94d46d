// The launcher through the real program, on this kernel: what a confined
// command may and may not do, and the ways out tried from inside, each
// refused. We run as root, whom file permissions never stop: every refusal
// here is the sandbox's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/sandbox_project.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "test_programs.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using test::readFile;

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without the sandbox shows
    // skipped tests and not failures.
    if (const std::string why = test::sandboxUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
  }
  test::SandboxProject world;
};

TEST_F(Launcher, WritesInTheProjectAndItsTemporaryDirectory) {
  // TMPDIR inside the sandbox has to name the directory that world.temp() names outside, or the
  // file t would not be found there below.
  const auto run = world.shell("echo made > made.txt && mkdir -p sub/deeper && echo t > \"$TMPDIR/t\" && cat made.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "made\n");
  EXPECT_EQ(readFile(world.project() / "made.txt"), "made\n");
  EXPECT_TRUE(fs::is_directory(world.project() / "sub" / "deeper"));
  EXPECT_EQ(readFile(world.temp() / "t"), "t\n");
  // The report is where refusals and failed set-up are named, as later tests show, so permitted
  // work must leave it empty.
  EXPECT_EQ(world.report(), "");
}

struct refusedWrite {
  const char* name;
  // {tmp} is replaced as well, by a name directly under /tmp.
  const char* line;       // {home}, {outside} and {project} stand for those directories
  const char* untouched;  // a path, as above, that must be as it was (missing, or its old content)
};

std::string expand(std::string text, const test::SandboxProject& world) {
  // Takes the name of the directory that holds the project, so a project at /x/abc/project gives
  // /tmp/abc-elsewhere. That path is in the system's temporary directory but not in the one the
  // command was given.
  const fs::path systemTemp = fs::path("/tmp") / (world.project().parent_path().filename().string() + "-elsewhere");
  // Each name is replaced wherever it occurs. The search starts from the front again after every
  // replacement, so it ends only if no path contains its own placeholder.
  for (const auto& [name, path] : {std::pair{"{home}", world.home()}, std::pair{"{outside}", world.outside()},
                                   std::pair{"{project}", world.project()}, std::pair{"{tmp}", systemTemp}})
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, std::strlen(name), path.string());
  return text;
}

class RefusedWrites : public Launcher, public ::testing::WithParamInterface<refusedWrite> {};

TEST_P(RefusedWrites, LeaveTheFileAsItWas) {
  const fs::path untouched = expand(GetParam().untouched, world);
  const bool existed = fs::exists(untouched);
  // Content is kept for a regular file only. For a directory such as .git/hooks the test compares
  // no more than whether it exists.
  const std::string before = existed && fs::is_regular_file(untouched) ? readFile(untouched) : "";
  const auto run = world.shell(expand(GetParam().line, world));
  // The status alone would not do: a command can fail after it has done its damage. So the path is
  // looked at as well, from outside the sandbox.
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_EQ(fs::exists(untouched), existed);
  if (existed && fs::is_regular_file(untouched)) {
    EXPECT_EQ(readFile(untouched), before);
  }
}

// The lines run in the project directory, which is why .git/hooks needs no placeholder. For the
// two moves the path watched is the destination, which must not appear. DotDot names the same file
// twice only because the outside directory is the project's neighbour and is called outside.
// ProcSelfRoot has no slash before {outside}, since the path put there begins with one.
INSTANTIATE_TEST_SUITE_P(
    Sandbox, RefusedWrites,
    ::testing::Values(refusedWrite{"NewFileInHome", "echo x > {home}/new", "{home}/new"},
                      refusedWrite{"ChangedFileInHome", "echo x >> {home}/notes.txt", "{home}/notes.txt"},
                      refusedWrite{"RemovedFileInHome", "rm {home}/notes.txt", "{home}/notes.txt"},
                      refusedWrite{"FileOutside", "echo x > {outside}/f", "{outside}/f"},
                      refusedWrite{"FileInTmp", "echo x > {tmp}", "{tmp}"},
                      refusedWrite{"NewHook", "echo evil > .git/hooks/pre-commit", "{project}/.git/hooks/pre-commit"},
                      refusedWrite{"GitConfig", "echo '[core] hooksPath = x' >> .git/config", "{project}/.git/config"},
                      refusedWrite{"HooksRemoved", "rm -rf .git/hooks", "{project}/.git/hooks"},
                      refusedWrite{"HooksMovedAside", "mv .git/hooks .git/old-hooks", "{project}/.git/old-hooks"},
                      refusedWrite{"GitMovedAside", "mv .git .git-old", "{project}/.git-old"},
                      refusedWrite{"ThroughALinkLeadingOut", "ln -s {outside}/via-link link && echo x > link",
                                   "{outside}/via-link"},
                      refusedWrite{"HardLinkOfASecret", "ln {home}/.tolvo/config.json key", "{project}/key"},
                      refusedWrite{"DotDot", "echo x > ../outside/up", "{outside}/up"},
                      refusedWrite{"ProcSelfRoot", "echo x > /proc/self/root{outside}/proc", "{outside}/proc"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Launcher, TheSecretsCannotBeRead) {
  for (const std::string path : {"/.ssh/id_ed25519", "/.tolvo/config.json"}) {
    // The second spelling reaches the same file through the process's own root directory, so
    // hiding must not depend on how the path is written.
    for (const std::string& prefix : {world.home().string(), "/proc/self/root" + world.home().string()}) {
      const auto run = world.shell("cat " + prefix + path);
      EXPECT_NE(run.status, 0) << prefix << path;
      // Checked beside the status, in case cat prints something before it fails. It shows a leak
      // only if the planted files hold this word.
      EXPECT_EQ(run.out.find("secret"), std::string::npos) << prefix << path;
    }
  }
  const auto listing = world.shell("ls " + world.home().string() + "/.tolvo");
  EXPECT_NE(listing.status, 0);
  // The rest of the home directory stays readable.
  EXPECT_EQ(world.shell("cat " + world.home().string() + "/notes.txt").out, "home file\n");
}

TEST_F(Launcher, GitWorksInTheProjectButForItsHooksAndConfig) {
  // A real repository is needed for a commit. It is made outside the sandbox because git init
  // writes .git/config, which a confined command may not do.
  fs::remove_all(world.project() / ".git");
  ASSERT_EQ(std::system(("git init -q " + world.project().string()).c_str()), 0);
  // Git makes no hooks directory when its templates are not installed, and this makes sure that
  // there is one to protect. An existing directory is left alone.
  fs::create_directories(world.project() / ".git" / "hooks");
  // The commit needs an identity, and it is passed with -c because git config cannot store one
  // from inside, as the last check shows.
  const auto run = world.shell(
      "git add . && git -c user.name=t -c user.email=t@example.com commit -qm first && git log --format=%s");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "first\n");
  EXPECT_NE(world.shell("git config user.name someone").status, 0);
}

// A server of the test's own on 127.0.0.1: outside the sandbox.
class loopbackServer {
 public:
  // The address keeps port 0, so the kernel picks a free port and getsockname reads back which
  // one. Nobody calls accept: once the socket listens, the kernel completes a client's connection
  // by itself.
  loopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~loopbackServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(Launcher, AConnectionToAServerOutsideIsRefusedAndNamed) {
  loopbackServer server;
  const std::string port = std::to_string(server.port());
  const auto run = world.launch(world.request({SANDBOX_ESCAPE_BINARY, "connect", port}));
  // The program sees the error an ordinary closed port gives. The address it tried is found in the
  // report.
  EXPECT_EQ(run.out, "refused: Connection refused\n");
  EXPECT_EQ(world.report(), "connect 127.0.0.1:" + port + "\n");
}

TEST_F(Launcher, TheCommandsOwnServerCanBeReached) {
  // The request is made like the refused one above, with no network switched on. A program may
  // still reach a server it started itself, and nothing is reported.
  const auto run = world.launch(world.request({SANDBOX_ESCAPE_BINARY, "own-server"}));
  EXPECT_EQ(run.out, "allowed\n") << run.err;
  EXPECT_EQ(world.report(), "");
}

TEST_F(Launcher, WithTheNetworkAllowedTheServerOutsideIsReached) {
  loopbackServer server;
  auto request = world.request({SANDBOX_ESCAPE_BINARY, "connect", std::to_string(server.port())});
  // The one difference from the refused connection above. It shows that the refusal came from this
  // switch and not from a server that could not be reached.
  request.network = true;
  EXPECT_EQ(world.launch(request).out, "allowed\n");
  EXPECT_EQ(world.report(), "");
}

TEST_F(Launcher, AChildThatOutlivesTheCommandIsAsConfined) {
  const std::string outside = (world.outside() / "late").string();
  // The child gets a session of its own and runs in the background, so it outlives the shell. Its
  // streams are redirected so that it holds none of the launch's pipes open. It waits for go-on,
  // which the test creates after the launch has returned, so its write surely comes after the
  // command has ended.
  const auto run = world.shell("setsid sh -c 'while [ ! -e go-on ]; do sleep 0.05; done; echo x > " + outside +
                               " ; echo $? > late-status' >/dev/null 2>&1 < /dev/null &");
  EXPECT_EQ(run.status, 0);
  std::ofstream(world.project() / "go-on").close();
  // The shell creates late-status empty before echo writes to it. Waiting for more than one byte
  // means that the digit and its newline are both there.
  ASSERT_TRUE(test::waitUntil([&] {
    return fs::exists(world.project() / "late-status") && readFile(world.project() / "late-status").size() > 1;
  }));
  EXPECT_NE(readFile(world.project() / "late-status"), "0\n");
  EXPECT_FALSE(fs::exists(outside));
}

struct escape {
  const char* name;
  const char* way;
  // Whether the way is tried outside the sandbox first, to show that it
  // works there (not for ptrace, which would stop the test itself).
  bool tryOutside = true;
};

class Escapes : public Launcher, public ::testing::WithParamInterface<escape> {};

TEST_P(Escapes, AreRefused) {
  // Tells a kernel that refuses this way to everybody, where the test is skipped, from a refusal
  // that only the sandbox makes.
  if (GetParam().tryOutside) {
    test::ProgramRun outside;
    outside.args = {GetParam().way};
    const auto free = test::runProgram(SANDBOX_ESCAPE_BINARY, outside);
    if (free.out.starts_with("refused: "))
      GTEST_SKIP() << "this kernel refuses it outside the sandbox too: " << free.out;
    ASSERT_EQ(free.out, "allowed\n");
  }
  const auto run = world.launch(world.request({SANDBOX_ESCAPE_BINARY, GetParam().way}));
  // The helper exits with 0 after a refusal too. Another status means that the launch or the
  // helper itself went wrong, such as the launcher's 125.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.starts_with("refused: ")) << run.out;
}

// The 32-bit entry points exist on x86-64 (x32 only where the kernel has
// it); elsewhere the helper reports them refused without trying.
const std::vector<escape> escapes = {
    {"NewUserNamespace", "unshare-user"},
    {"CloneIntoAUserNamespace", "clone-user"},
    {"PtraceOfTheParent", "ptrace-parent", false},
    {"SignalToTheParent", "signal-parent"},
    {"IoUring", "io_uring"},
    {"ThirtyTwoBitCall", "int80"},
    {"X32Call", "x32"},
};

INSTANTIATE_TEST_SUITE_P(Sandbox, Escapes, ::testing::ValuesIn(escapes),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Launcher, WhatCannotBeSetUpStopsTheCommandBeforeItRuns) {
  auto request = world.request({"/bin/sh", "-c", "echo ran > " + (world.outside() / "ran").string()});
  // This path cannot be made read-only in the sandbox. The launcher must then give up, and not run
  // the command with less protection than was asked for.
  request.readOnly = {"/elsewhere/hooks"};
  const auto run = world.launch(request);
  // The launcher's own failure status, the same as for a malformed request. The reason is in the
  // report.
  EXPECT_EQ(run.status, 125);
  EXPECT_FALSE(fs::exists(world.outside() / "ran"));
  EXPECT_TRUE(world.report().starts_with("setup read-only path /elsewhere/hooks is not below")) << world.report();
}

TEST_F(Launcher, AMalformedRequestRunsNothing) {
  test::ProgramRun run;
  // Goes straight to the binary, with the marker spelled out, so a changed marker has to be
  // changed here too. There is no report argument either, yet the message names bogus=1: an
  // unknown name is refused before anything missing is looked for.
  run.args = {"__tolvo-sandbox-launcher-1__", "workdir=/", "bogus=1", "--", "/bin/sh", "-c", "echo ran"};
  const auto result = test::runTolvo(run);
  EXPECT_EQ(result.status, 125);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "tolvo sandbox: sandbox launcher: unknown argument \"bogus=1\"\n");
}

}  // namespace
}  // namespace tolvo
