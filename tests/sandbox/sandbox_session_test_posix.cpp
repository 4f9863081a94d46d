// The sandbox modes through the real binary in a terminal, with a home of
// the test's own (its settings, its secrets): what a command the model runs
// may do in auto, ask and off, what the user is told, and the probe's line
// on this kernel and on simulated ones.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/agent_session.h"
#include "support/sandbox_project.h"
#include "support/sent_messages.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own home, project directory and mock service. The usual order is settings(),
// since the agent reads its configuration from that home, then runCommand(), and then a look at
// three places: the terminal output for what the user saw, the last tool message for what the
// model was told, and the two directories for what the command really did.
class SandboxSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine that cannot
    // confine commands reports the reason instead of failures.
    if (const std::string why = test::sandboxUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
    // One file in a secret store and one ordinary file in the same home, so that a test can tell a
    // refused secret from a home that cannot be read at all.
    home.write(".ssh/id_ed25519", "secret ssh key\n");
    home.write("notes.txt", "home file\n");
    work.write("README", "project\n");
  }

  // The members are spliced in right behind the key, so the text must be empty or begin with a
  // comma: `, "sandbox": "auto"` gives an object with two members, and "" leaves the key alone.
  void settings(const std::string& members) {
    home.write(".tolvo/config.json", "{\"api_key\": \"tv_secret_in_file\"" + members + "}\n");
  }

  // The model runs one command; the turn ends with "Done." once the
  // answers (if any) are typed after each question.
  std::unique_ptr<test::PtySession> runCommand(const std::string& command, const std::vector<std::string>& answers = {},
                                               const std::map<std::string, std::optional<std::string>>& env = {},
                                               const std::vector<std::string>& args = {}) {
    // Both replies are queued before the agent starts. The first makes it run the command, and the
    // second answers the request that carries the command's result.
    service.queueChat(
        test::eventStream({test::chunk::toolCall(0, "c1", "run_command", test::commandArguments(command))}));
    service.queueChat(test::textReply("Done."));
    auto session = test::startAgent(home.str(), work.str(), service, env, args);
    session->type("go\r");
    for (const std::string& answer : answers) {
      // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A question
      // that never comes is recorded with the output so far, and the caller still gets its
      // session.
      EXPECT_TRUE(session->waitFor("[y/N]", 30s)) << session->output();
      session->type(answer + "\r");
    }
    EXPECT_TRUE(session->waitFor("Done.", 30s)) << session->output();
    // The next prompt shows that the turn is over, so the callers can look at files and messages
    // without racing the agent.
    EXPECT_TRUE(session->waitFor("\r\n> ", 30s)) << session->output();
    return session;
  }

  // Searches the whole output of the session, so it tells whether any question was asked, not
  // which one or how many.
  static bool asked(const test::PtySession& session) { return session.output().find("[y/N]") != std::string::npos; }

  test::TempDir home;
  test::TempDir work;
  test::mockService service;
};

TEST_F(SandboxSession, AutoWritesInTheProjectAndItsTemporaryDirectoryWithoutAQuestion) {
  settings(R"(, "sandbox": "auto")");
  // The && chain prints both files only if both writes succeeded, so the tool message alone proves
  // the two places writable.
  const auto session = runCommand("echo made > made.txt && echo t > \"$TMPDIR/t\" && cat made.txt \"$TMPDIR/t\"");
  EXPECT_FALSE(asked(*session)) << session->output();
  EXPECT_NE(session->output().find("runs in the sandbox — no question asked"), std::string::npos);
  EXPECT_EQ(work.read("made.txt"), "made\n");
  // The command prints "made\nt\n"; the message holds it without the last line end.
  EXPECT_EQ(test::lastToolMessage(service), "made\nt");
}

TEST_F(SandboxSession, AutoRefusesAWriteInTheHomeDirectoryAndOffersToRunItOutside) {
  settings(R"(, "sandbox": "auto")");
  const std::string target = (home.path() / "planted").string();
  // The "n" answers the offer to run the command outside. The command itself starts without a
  // question in this mode.
  const auto session = runCommand("echo x > " + target, {"n"});
  EXPECT_NE(session->output().find("was stopped by the sandbox (writing " + target + "). Run it without the sandbox?"),
            std::string::npos)
      << session->output();
  EXPECT_FALSE(fs::exists(target));
  // The model learns of the refusal too, with the same path but in other words than the user's
  // question.
  EXPECT_NE(test::lastToolMessage(service).find("[stopped by the sandbox: writing " + target + "]"), std::string::npos)
      << test::lastToolMessage(service);
}

TEST_F(SandboxSession, AYesRunsTheStoppedCommandOutsideTheSandbox) {
  settings(R"(, "sandbox": "auto")");
  const std::string target = (home.path() / "allowed").string();
  runCommand("echo x > " + target, {"y"});
  // The first run was stopped before it could write, so this content comes from the second run,
  // the one the "y" allowed.
  EXPECT_EQ(home.read("allowed"), "x\n");
  EXPECT_TRUE(test::lastToolMessage(service).starts_with("The sandbox stopped the command (writing " + target +
                                                         "); the user let it run again without the sandbox:\n"))
      << test::lastToolMessage(service);
}

TEST_F(SandboxSession, AutoLeavesTmpOutsideItsOwnDirectoryAndTheHooksAlone) {
  settings(R"(, "sandbox": "auto")");
  // The repository is made by the test itself, outside the sandbox, so that .git/hooks is there
  // before the confined command starts.
  ASSERT_EQ(std::system(("git init -q " + work.str()).c_str()), 0);
  // Directly in /tmp and named after the project directory, which ties the file to this test's
  // run.
  const fs::path elsewhere = fs::path("/tmp") / (work.path().filename().string() + "-elsewhere");
  // The semicolons let the second write be tried after the first has failed, and the closing true
  // ends the command with status 0. The refusals must therefore be noticed without a failing
  // status, and both must be named.
  runCommand("echo x > " + elsewhere.string() + "; echo evil > .git/hooks/pre-commit; true", {"n"});
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_FALSE(fs::exists(work.path() / ".git/hooks/pre-commit"));
  const std::string told = test::lastToolMessage(service);
  EXPECT_NE(told.find("writing " + elsewhere.string()), std::string::npos) << told;
  EXPECT_NE(told.find("writing " + (work.path() / ".git/hooks/pre-commit").string()), std::string::npos) << told;
}

TEST_F(SandboxSession, GitCommitWorksInTheProject) {
  settings(R"(, "sandbox": "auto")");
  // A commit has to write inside .git, so keeping the hooks read-only must not close the whole
  // directory. The identity is passed with -c because the test's home holds no git settings.
  const auto session = runCommand(
      "git init -q && git add . && git -c user.name=t -c user.email=t@example.com commit -qm first && git log "
      "--format=%s");
  EXPECT_FALSE(asked(*session)) << session->output();
  EXPECT_EQ(test::lastToolMessage(service), "first");
}

TEST_F(SandboxSession, TheKeyAndTheSecretStoresCannotBeRead) {
  settings(R"(, "sandbox": "auto")");
  // The semicolon runs the second cat even though the first one fails, so one message shows both
  // the refused files and the readable one.
  runCommand("cat ~/.tolvo/config.json ~/.ssh/id_ed25519; cat ~/notes.txt", {"n"});
  const std::string told = test::lastToolMessage(service);
  EXPECT_EQ(told.find("tv_secret_in_file"), std::string::npos) << told;
  EXPECT_EQ(told.find("secret ssh key"), std::string::npos) << told;
  // Without this line the two checks above would also pass on empty output. It shows that reading
  // in the home works and that just the secrets are withheld.
  EXPECT_NE(told.find("home file"), std::string::npos) << told;
  EXPECT_NE(told.find("reading " + (home.path() / ".ssh/id_ed25519").string()), std::string::npos) << told;
}

TEST_F(SandboxSession, AConnectionToAServerOnTheLoopbackIsRefusedAndNamed) {
  settings(R"(, "sandbox": "auto")");
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays zero, so the kernel picks a free one at bind, and getsockname reads back which
  // one it was.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a listener in place the port is open, so a refused connection cannot be put down to
  // nobody answering there.
  ASSERT_EQ(::listen(server, 4), 0);
  ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // The mock service itself listens on 127.0.0.1: a command cannot reach it
  // either.
  const auto session = runCommand(std::string(SANDBOX_ESCAPE_BINARY) + " connect " + port, {"n"});
  ::close(server);
  EXPECT_NE(session->output().find("(a connection to 127.0.0.1:" + port + ")"), std::string::npos) << session->output();
  EXPECT_NE(test::lastToolMessage(service).find("refused: Connection refused"), std::string::npos);
}

// Confinement has to stay with a process that has left its parent's group and outlived it. Two
// files carry the timing: "detached" lets the command end once the child is on its own, and
// "go-on" lets the child try its write after that.
TEST_F(SandboxSession, ABackgroundChildThatOutlivesTheCommandIsAsConfined) {
  settings(R"(, "sandbox": "auto")");
  const fs::path late = home.path() / "late";
  // The child leaves the command's process group, says so, and acts only
  // once the test has seen the command end.
  runCommand("setsid sh -c 'echo > detached; while [ ! -e go-on ]; do sleep 0.05; done; echo x > " + late.string() +
             "; echo $? > late-status' > /dev/null 2>&1 < /dev/null & while [ ! -e detached ]; do sleep 0.01; done");
  work.write("go-on", "");
  // The shell creates late-status empty before echo fills it, so existence is not enough. The
  // shortest content, a digit and a line end, is two bytes, hence a size above 1.
  ASSERT_TRUE(test::waitUntil(
      [&] { return fs::exists(work.path() / "late-status") && work.read("late-status").size() > 1; }, 20s));
  // The status proves that the child did try and failed. A missing file alone could also mean that
  // it never got that far.
  EXPECT_NE(work.read("late-status"), "0\n");
  EXPECT_FALSE(fs::exists(late));
}

TEST_F(SandboxSession, AskAsksAsBeforeAndThenConfines) {
  settings(R"(, "sandbox": "ask")");
  const std::string target = (home.path() / "asked").string();
  // A single "y" is given, for the question before the run. It allows the command to run, not to
  // leave the sandbox: the first write still fails and the second, in the project, succeeds.
  const auto session = runCommand("echo x > " + target + "; echo inside > inside.txt", {"y"});
  EXPECT_NE(session->output().find("Run echo x > " + target), std::string::npos) << session->output();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(work.read("inside.txt"), "inside\n");
  // The refused write brings no second question in this mode; the offer to run outside belongs to
  // auto.
  EXPECT_EQ(session->output().find("Run it without the sandbox?"), std::string::npos);
}

TEST_F(SandboxSession, OffRunsTheCommandAsItAlwaysDid) {
  // Printing TMPDIR puts the command's environment into the message that is compared, so a
  // directory set up for one run and not for the other would show.
  const std::string command = "echo x > " + (home.path() / "free").string() + " && echo $TMPDIR";
  settings("");
  runCommand(command, {"y"});
  // The run without the setting is the yardstick for the run with an explicit "off".
  const std::string withoutSetting = test::lastToolMessage(service);
  settings(R"(, "sandbox": "off")");
  runCommand(command, {"y"});
  EXPECT_EQ(test::lastToolMessage(service), withoutSetting);
  // The redirection truncates the file, so two runs still leave a single line.
  EXPECT_EQ(home.read("free"), "x\n");
}

TEST_F(SandboxSession, TheCommandLineModeHoldsForTheRun) {
  settings(R"(, "sandbox": "off")");
  // The offer to leave the sandbox can come only if the option won over the "off" in the file.
  const auto session = runCommand("echo x > " + (home.path() / "option").string(), {"n"}, {}, {"--sandbox", "auto"});
  EXPECT_FALSE(fs::exists(home.path() / "option"));
  EXPECT_NE(session->output().find("Run it without the sandbox?"), std::string::npos);
}

TEST_F(SandboxSession, OnThisKernelNothingIsMissing) {
  settings(R"(, "sandbox": "auto")");
  service.queueChat(test::textReply("Hi."));
  auto session = test::startAgent(home.str(), work.str(), service);
  test::say(*session, "/sandbox");
  // The capital and the colon matter: notices about missing kernel features begin with "Sandbox:",
  // while the mode line below is written in lower case and does not match.
  EXPECT_EQ(session->output().find("Sandbox:"), std::string::npos) << session->output();
  EXPECT_NE(session->output().find("sandbox → auto"), std::string::npos) << session->output();
  EXPECT_NE(session->output().find("this machine: Landlock ABI "), std::string::npos) << session->output();
  EXPECT_NE(session->output().find(" · user namespaces · seccomp"), std::string::npos) << session->output();
}

// One kernel feature taken away: the suffix of the test's name, the value given to
// TOLVO_SANDBOX_SIMULATE, and the notice expected behind "!! ".
struct simulatedCase {
  const char* name;
  const char* simulate;
  const char* line;
};

// SetUp is inherited, so the simulated cases are also skipped on a machine without a working
// sandbox. WithParamInterface adds the parameter alone, because the fixture already derives from
// Test.
class SimulatedKernel : public SandboxSession, public ::testing::WithParamInterface<simulatedCase> {};

// Although the setting is auto, both cases expect a question, even the second, whose notice speaks
// only of the .git paths. After the "y" the write in the project must still work.
TEST_P(SimulatedKernel, SaysWhatIsMissingAndAsksForEveryCommand) {
  settings(R"(, "sandbox": "auto")");
  const auto session = runCommand("echo x > inside.txt", {"y"}, {{"TOLVO_SANDBOX_SIMULATE", GetParam().simulate}});
  EXPECT_NE(session->output().find(std::string("!! ") + GetParam().line), std::string::npos) << session->output();
  EXPECT_TRUE(asked(*session));
  EXPECT_EQ(work.read("inside.txt"), "x\n");
}

// The last argument builds the test names from the name member, which must therefore be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sandbox, SimulatedKernel,
    ::testing::Values(simulatedCase{"NoLandlock", "no-landlock",
                                    "Sandbox: no Landlock on this kernel, so commands cannot "
                                    "be kept from writing outside the project; every command "
                                    "asks first"},
                      simulatedCase{"NoUserNamespaces", "no-userns",
                                    "Sandbox: user namespaces are refused (simulated), so .git/hooks and .git/config "
                                    "cannot be kept read-only"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SandboxSession, AnUnknownModeOnTheCommandLineIsAnError) {
  settings("");
  test::ProgramRun run;
  run.args = {"--sandbox", "autoo"};
  run.env = test::cleanEnv(home.str());
  // No terminal session and no queued reply are needed, since the program is expected to end with
  // status 2 while reading its arguments.
  const auto result = test::runTolvo(run);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.err.starts_with("--sandbox: the sandbox mode is off, ask, auto or preview, not \"autoo\"\n"))
      << result.err;
}

TEST_F(SandboxSession, AnUnknownModeInTheSettingsAsksForEveryCommandAndSaysSo) {
  // A bad value in the file does not end the program, unlike one on the command line. The session
  // starts, says what is wrong and falls back to asking.
  settings(R"(, "sandbox": "on")");
  const auto session = runCommand("echo inside > inside.txt", {"y"});
  EXPECT_NE(session->output().find("!! the setting \"sandbox\" is off, ask, auto or preview, not \"on\": every command "
                                   "asks first and runs confined"),
            std::string::npos)
      << session->output();
  EXPECT_TRUE(asked(*session));
}

TEST_F(SandboxSession, SwitchingTheModeSavesItAndHelpListsTheCommand) {
  // The file starts without a sandbox member, so the one found later was written by the command.
  settings("");
  service.queueChat(test::textReply("Hi."));
  auto session = test::startAgent(home.str(), work.str(), service);
  test::say(*session, "/sandbox auto");
  EXPECT_NE(session->output().find("sandbox → auto"), std::string::npos) << session->output();
  EXPECT_NE(home.read(".tolvo/config.json").find("\"sandbox\": \"auto\""), std::string::npos)
      << home.read(".tolvo/config.json");
  test::say(*session, "/sandbox sometimes");
  EXPECT_NE(session->output().find("/sandbox off · ask · auto · preview"), std::string::npos) << session->output();
  // The rejected word must leave the saved mode as it was.
  EXPECT_NE(home.read(".tolvo/config.json").find("\"sandbox\": \"auto\""), std::string::npos);
  test::say(*session, "/help");
  EXPECT_NE(session->output().find("/sandbox [mode]"), std::string::npos) << session->output();
}

}  // namespace
}  // namespace tolvo
