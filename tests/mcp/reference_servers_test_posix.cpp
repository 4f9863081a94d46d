// The reference MCP servers, which nobody here wrote, through the real binary
// in a terminal and the mock service: server-everything over standard input
// and output and over Streamable HTTP (its own HTTP mode), server-filesystem
// over standard input and output. scripts/install-reference-servers.sh puts
// them where MCP_REFERENCE_SERVERS says, at the versions its lock pins.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/piped_child.h"
#include "support/agent_session.h"
#include "support/json_tree.h"
#include "support/sent_messages.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/json_writer.h"
#include "util/strings.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto generous = 90s;
const fs::path installed = fs::path(MCP_REFERENCE_SERVERS) / "node_modules" / ".bin";

std::string onPath(const std::string& program) {
  std::string_view dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  while (!dirs.empty()) {
    const std::string_view dir = dirs.substr(0, dirs.find(':'));
    dirs.remove_prefix(std::min(dirs.size(), dir.size() + 1));
    const fs::path candidate = fs::path(dir) / program;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Why the servers cannot run here, for a skip; empty when they can. Once
// npm and a recent enough Node.js are here, a missing install is a failure.
std::string reasonToSkip() {
  if (fs::exists(installed / "mcp-server-everything")) return {};
  if (onPath("npm").empty() || onPath("node").empty())
    return "npm is not installed, so the MCP reference servers cannot be had on this machine";
  test::ProgramRun run;
  run.args = {"-p", "process.versions.node.split('.')[0]"};
  const auto version = test::runProgram(onPath("node"), run);
  if (std::atoi(version.out.c_str()) < 20)
    return "Node.js " + std::string(trimSpace(version.out)) + " is older than the reference servers need (20)";
  return {};
}

// A port nothing listens on just now, for a server started next.
int freePort() {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(sock);
  return ntohs(address.sin_port);
}

bool listening(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(sock);
  return connected;
}

// server-everything in its own HTTP mode on a free port of 127.0.0.1, its
// output read as it comes (it notes every POST it receives there).
class httpServerProcess {
 public:
  explicit httpServerProcess(int port) {
    platform::pipedChildRequest request;
    request.program = (installed / "mcp-server-everything").string();
    request.args = {"streamableHttp"};
    request.extraEnv = {{"PORT", std::to_string(port)}};
    auto started = platform::pipedChild::start(request);
    EXPECT_TRUE(started) << started.error().message;
    if (!started) return;
    child_ = std::move(*started);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const auto count = child_->read(buffer, sizeof buffer);
        if (!count || *count == 0) return;
        std::lock_guard lock(mu_);
        output_.append(buffer, *count);
      }
    });
  }
  ~httpServerProcess() {
    if (!child_) return;
    child_->kill();
    child_->stopReading();
    reader_.join();
  }
  httpServerProcess(const httpServerProcess&) = delete;
  httpServerProcess& operator=(const httpServerProcess&) = delete;

  bool running() const { return child_ != nullptr; }
  std::size_t postsReceived() const {
    std::lock_guard lock(mu_);
    std::size_t count = 0;
    for (std::size_t at = output_.find("Received MCP POST"); at != std::string::npos;
         at = output_.find("Received MCP POST", at + 1))
      ++count;
    return count;
  }

 private:
  std::unique_ptr<platform::pipedChild> child_;
  std::thread reader_;
  mutable std::mutex mu_;
  std::string output_;
};

enum class reference { everythingStdio, everythingHttp, filesystemStdio };

struct referenceCase {
  reference server;
  std::string name;       // as configured
  std::string transport;  // as /mcp shows it
  std::string echoTool;   // as offered to the model
  std::string echoArguments;
  std::string echoed;  // what its result holds
};

std::vector<referenceCase> allServers(const fs::path& work) {
  std::string readArguments;
  json::Writer(readArguments).beginObject().key("path").string((work / "note.txt").string()).endObject();
  return {
      {reference::everythingStdio, "everything", "stdio", "mcp__everything__echo", R"({"message":"hello there"})",
       "Echo: hello there"},
      {reference::everythingHttp, "web", "http", "mcp__web__echo", R"({"message":"hello over http"})",
       "Echo: hello over http"},
      {reference::filesystemStdio, "files", "stdio", "mcp__files__read_text_file", readArguments, "a note to read"},
  };
}

// The bodies of the chat requests so far, in order.
std::vector<std::string> chats(const test::mockService& service) {
  std::vector<std::string> bodies;
  for (const auto& request : service.requests())
    if (request.path.ends_with("/chat/completions")) bodies.push_back(request.body);
  return bodies;
}

bool offers(const json::Value& chat, std::string_view tool) {
  const json::Value* tools = test::member(chat, "tools");
  if (!tools) return false;
  for (const json::Value& entry : tools->items())
    if (test::member(*test::member(entry, "function"), "name")->asString() == tool) return true;
  return false;
}

class ReferenceServers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = reasonToSkip(); !reason.empty()) GTEST_SKIP() << reason;
    ASSERT_TRUE(fs::exists(installed / "mcp-server-filesystem"))
        << "the reference servers are not installed: run scripts/install-reference-servers.sh";
    work.write("note.txt", "a note to read\n");
  }

  // Its own HTTP mode, on a free port of 127.0.0.1, until the test ends or
  // it is killed.
  void startHttpServer() {
    if (httpPort == 0) httpPort = freePort();
    httpServer = std::make_unique<httpServerProcess>(httpPort);
    ASSERT_TRUE(httpServer->running());
    ASSERT_TRUE(test::waitUntil([&] { return listening(httpPort); }, generous));
  }

  // Whether the long call is under way: over HTTP, the server has received
  // a POST more than `postsBefore`; over stdio, it has sent progress (a
  // recording pipe stands on either side of it, see configure).
  bool callUnderway(const referenceCase& c, std::size_t postsBefore) const {
    if (c.server == reference::everythingHttp) return httpServer->postsReceived() > postsBefore;
    return test::readFile(home.path() / "server-output.log").find("notifications/progress") != std::string::npos;
  }

  void configure(const referenceCase& c, bool recordOutput = false) {
    std::string config;
    json::Writer w(config);
    w.beginObject().key("mcpServers").beginObject().key(c.name).beginObject();
    switch (c.server) {
      case reference::everythingStdio:
        if (recordOutput) {
          w.key("command").string("/bin/sh");
          w.key("args").beginArray().string("-c").string(R"("$0" stdio | tee -a "$1")");
          w.string((installed / "mcp-server-everything").string()).string((home.path() / "server-output.log").string());
          w.endArray();
        } else {
          w.key("command").string((installed / "mcp-server-everything").string());
          w.key("args").beginArray().string("stdio").endArray();
        }
        break;
      case reference::everythingHttp:
        ASSERT_NO_FATAL_FAILURE(startHttpServer());
        w.key("url").string("http://127.0.0.1:" + std::to_string(httpPort) + "/mcp");
        w.key("headers").beginObject().key("X-Test").string("reference").endObject();
        break;
      case reference::filesystemStdio:
        w.key("command").string((installed / "mcp-server-filesystem").string());
        w.key("args").beginArray().string(work.str()).endArray();
        break;
    }
    w.endObject().endObject().endObject();
    home.write(".tolvo/config.json", config);
  }

  // A session with the server ready. Like every helper here that waits, it
  // fails fatally, and each caller wraps it in ASSERT_NO_FATAL_FAILURE: a
  // wait that failed ends the test at once instead of every later wait
  // running into its own time limit.
  void start(const referenceCase& c, std::unique_ptr<test::PtySession>& session, bool recordOutput = false) {
    ASSERT_NO_FATAL_FAILURE(configure(c, recordOutput));
    session = test::startAgent(home.str(), work.str(), service);
    ASSERT_NE(session->output().find("> "), std::string::npos) << "no prompt";
    ASSERT_TRUE(waitForState(*session, c, "ready")) << session->output();
  }

  // Asks /mcp until the server shows `state`.
  static bool waitForState(test::PtySession& session, const referenceCase& c, std::string_view state) {
    const std::string shown = c.name + "  " + c.transport + "  " + std::string(state);
    const auto deadline = std::chrono::steady_clock::now() + generous;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::size_t before = session.output().size();
      session.type("/mcp\r");
      if (!session.waitFor("\r\n> ", 30s)) return false;
      if (session.output().find(shown, before) != std::string::npos) return true;
      std::this_thread::sleep_for(200ms);  // between looks, not as a wait for anything
    }
    return false;
  }

  // Leaves the session as a user does, so that it stops its servers.
  void leave(std::unique_ptr<test::PtySession>& session) {
    session->type("/exit\r");
    ASSERT_EQ(session->waitExit(generous), 0) << session->output();
    session.reset();
    httpServer.reset();
  }

  // The model calls `tool`; the user answers the question; the turn ends.
  void call(test::PtySession& session, const std::string& tool, const std::string& arguments, bool yes = true) {
    service.queueChat(test::eventStream({test::chunk::toolCall(0, "c" + std::to_string(++calls), tool, arguments)}));
    service.queueChat(test::textReply("Done."));
    session.type("go\r");
    ASSERT_TRUE(session.waitFor("[y/N]", generous)) << session.output();
    session.type(yes ? "y\r" : "n\r");
    ASSERT_TRUE(session.waitFor("Done.", generous)) << session.output();
    ASSERT_TRUE(session.waitFor("\r\n> ", generous)) << session.output();
  }

  test::TempDir home;
  test::TempDir work;
  test::mockService service;
  int httpPort = 0;
  std::unique_ptr<httpServerProcess> httpServer;
  int calls = 0;
};

TEST_F(ReferenceServers, ToolsAreListedAnApprovedCallAnswersAndADeclinedOneDoesNot) {
  for (const referenceCase& c : allServers(work.path())) {
    SCOPED_TRACE(c.name + " over " + c.transport);
    std::unique_ptr<test::PtySession> session;
    ASSERT_NO_FATAL_FAILURE(start(c, session));
    ASSERT_NO_FATAL_FAILURE(call(*session, c.echoTool, c.echoArguments));
    const auto sent = chats(service);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_TRUE(offers(test::parseJson(sent[sent.size() - 2]), c.echoTool));
    EXPECT_NE(test::lastToolMessage(service).find(c.echoed), std::string::npos) << test::lastToolMessage(service);

    ASSERT_NO_FATAL_FAILURE(call(*session, c.echoTool, c.echoArguments, false));
    EXPECT_EQ(test::lastToolMessage(service), "The user declined this MCP tool call. Ask before trying again.");
    ASSERT_NO_FATAL_FAILURE(leave(session));
  }
}

TEST_F(ReferenceServers, AnImageResultIsAttachedToTheNextRequest) {
  for (const referenceCase& c : allServers(work.path())) {
    if (c.server == reference::filesystemStdio) continue;  // it has no image tool
    SCOPED_TRACE(c.name + " over " + c.transport);
    std::unique_ptr<test::PtySession> session;
    ASSERT_NO_FATAL_FAILURE(start(c, session));
    ASSERT_NO_FATAL_FAILURE(call(*session, "mcp__" + c.name + "__get-tiny-image", "{}"));
    const std::string sent = chats(service).back();
    EXPECT_NE(sent.find("data:image/"), std::string::npos) << sent.substr(0, 4000);
    EXPECT_NE(test::lastToolMessage(service).find("MCP logo"), std::string::npos) << test::lastToolMessage(service);
    ASSERT_NO_FATAL_FAILURE(leave(session));
  }
}

// A call that would take ten minutes, sending progress ten times a second, ends
// at Ctrl+C; the server stays usable.
TEST_F(ReferenceServers, ALongCallWithProgressIsStoppedByCtrlC) {
  for (const referenceCase& c : allServers(work.path())) {
    if (c.server == reference::filesystemStdio) continue;  // it has no long call
    SCOPED_TRACE(c.name + " over " + c.transport);
    std::unique_ptr<test::PtySession> session;
    ASSERT_NO_FATAL_FAILURE(start(c, session, true));
    const std::string tool = "trigger-long-running-operation";
    service.queueChat(test::eventStream(
        {test::chunk::toolCall(0, "long", "mcp__" + c.name + "__" + tool, R"({"duration":600,"steps":6000})")}));
    session->type("go\r");
    ASSERT_TRUE(session->waitFor("[y/N]", generous)) << session->output();
    const std::size_t postsBefore = httpServer ? httpServer->postsReceived() : 0;
    session->type("y\r");
    ASSERT_TRUE(test::waitUntil([&] { return callUnderway(c, postsBefore); }, generous));
    session->interrupt();
    ASSERT_TRUE(session->waitFor("\r\n> ", generous)) << session->output();

    ASSERT_NO_FATAL_FAILURE(call(*session, c.echoTool, c.echoArguments));
    EXPECT_NE(test::lastToolMessage(service).find(c.echoed), std::string::npos) << test::lastToolMessage(service);
    const json::Value chat = test::parseJson(chats(service).back());
    bool stoppedCall = false;
    for (const json::Value& message : test::member(chat, "messages")->items())
      if (const json::Value* id = test::member(message, "tool_call_id"); id && id->asString() == "long")
        stoppedCall = test::member(message, "content")->asString() == "Stopped.";
    EXPECT_TRUE(stoppedCall) << chats(service).back();
    ASSERT_NO_FATAL_FAILURE(leave(session));
  }
}

// The process ids of the children of `parent` whose command line mentions
// `text`.
std::vector<pid_t> childrenMentioning(pid_t parent, std::string_view text) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string statLine;
    std::getline(stat, statLine);
    const std::size_t close = statLine.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(statLine.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != parent) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (command.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

TEST_F(ReferenceServers, AServerKilledMidSessionIsStartedAgainAtItsNextUse) {
  for (const referenceCase& c : allServers(work.path())) {
    SCOPED_TRACE(c.name + " over " + c.transport);
    std::unique_ptr<test::PtySession> session;
    ASSERT_NO_FATAL_FAILURE(start(c, session));
    if (c.server == reference::everythingHttp) {
      httpServer.reset();
      ASSERT_NO_FATAL_FAILURE(startHttpServer());
    } else {
      const auto children = childrenMentioning(session->pid(), "mcp-server-");
      ASSERT_EQ(children.size(), 1u);
      ASSERT_EQ(::kill(children[0], SIGKILL), 0);
    }
    ASSERT_TRUE(waitForState(*session, c, "failed")) << session->output();
    ASSERT_NO_FATAL_FAILURE(call(*session, c.echoTool, c.echoArguments));
    EXPECT_NE(test::lastToolMessage(service).find(c.echoed), std::string::npos) << test::lastToolMessage(service);
    ASSERT_TRUE(waitForState(*session, c, "ready")) << session->output();
    ASSERT_NO_FATAL_FAILURE(leave(session));
  }
}

}  // namespace
}  // namespace tolvo
