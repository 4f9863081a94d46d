// A real Ctrl+C (SIGINT, caught by the turn's own handler) while a real tool
// waits: a running command, an approval question at the console and a
// desktop wait each give up, say so in their result, and the turn ends with
// the stop line.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/console_input.h"
#include "session/tool_catalogue.h"
#include "session/turn_loop.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "terminal/palette.h"

namespace tolvo {
namespace {

// One request that asks for `call`, then a final reply; the tool is the
// program's own, and whoever waits hears when it has begun.
class oneToolServices final : public turnServices {
 public:
  explicit oneToolServices(ToolCall call) : call_(std::move(call)) {}

  chatReply streamReply(const cancelContext&, const Config&, const std::vector<Message>& conversation,
                        const std::vector<json::Value>&, replySink&) override {
    ++requests;
    chatReply reply;
    if (conversation.back().Role != "tool") reply.toolCalls = {call_};
    return reply;
  }
  std::vector<json::Value> toolsFor(const Config&) override { return {}; }
  toolResult runTool(const Config& config, const ToolCall& call, const toolContext& context) override {
    {
      std::lock_guard lock(mutex_);
      begun_ = true;
    }
    changed_.notify_all();
    toolResult result = tolvo::runTool(config, call, context);
    // The turn, and with it the Ctrl+C handler, lasts until every press was
    // made: a press after the turn would end the test's own process.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pressed_; });
    return result;
  }
  std::optional<usageResponse> allowance(const Config&) override { return std::nullopt; }

  void waitUntilBegun() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return begun_; });
  }
  // Every Ctrl+C of the test has been pressed.
  void allPressed() {
    {
      std::lock_guard lock(mutex_);
      pressed_ = true;
    }
    changed_.notify_all();
  }

  int requests = 0;

 private:
  ToolCall call_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool begun_ = false;
  bool pressed_ = false;
};

class silentReply final : public replySink {
 public:
  void beginReply() override {}
  void token(std::string_view) override {}
  void endReply() override {}
};

// A console nobody types at.
class silentConsole {
 public:
  silentConsole() {
    EXPECT_EQ(::pipe(fds_), 0);
    reader_ = std::make_unique<lineReader>(
        [this](char* buffer, std::size_t size) { return static_cast<long>(::read(fds_[0], buffer, size)); });
  }
  ~silentConsole() {
    ::close(fds_[1]);  // the reader's task sees the end of input and finishes
    reader_.reset();
    ::close(fds_[0]);
  }
  lineReader& reader() { return *reader_; }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<lineReader> reader_;
};

TEST(TurnInterrupt, ARealCtrlCEndsTheWaitingToolAndTheTurn) {
  setColourEnabled(false);
  const struct {
    const char* name;
    const char* tool;
    const char* arguments;
    bool approve;
    std::string result;
  } cases[] = {
      {"a running command", "run_command", R"({"command":"sleep 60"})", false, "\n[stopped]"},
      {"a waiting question", "run_command", R"({"command":"sleep 60"})", true,
       "The user declined this command. Ask before trying again."},
      {"a desktop wait", "computer_wait", R"({"seconds":10})", false, "Stopped."},
      {"a long find", "find_files", R"({"pattern":"**/*.txt"})", false, "Stopped before the search finished."},
      {"a long search", "search_files", R"({"pattern":"needle"})", false, "Stopped before the search finished."},
  };
  Config config = defaultConfig();
  config.Tools = true;
  config.Computer = true;
  test::TempDir dir;
  // A tree whose walk takes minutes: every file is judged against a
  // megabyte of patterns that all need the matcher.
  std::string patterns;
  for (int i = 0; patterns.size() < (1u << 20) - 16; ++i) patterns += "p" + std::to_string(i) + "*q\n";
  dir.write(".gitignore", patterns);
  for (int i = 0; i < 2000; ++i) dir.write("d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt", "x\n");
  for (const auto& c : cases) {
    test::ToolBench bench;
    silentConsole console;
    stringSink out;
    silentReply reply;
    oneToolServices services(test::toolCall(c.tool, c.arguments));
    conversationLog conversation({makeMessage("user", "go")});
    std::thread user([&] {
      services.waitUntilBegun();
      ::kill(::getpid(), SIGINT);
      ::kill(::getpid(), SIGINT);  // a second press in the same turn is absorbed
      services.allPressed();
    });
    const auto started = std::chrono::steady_clock::now();
    runTurn(config, conversation, c.approve,
            {services, reply, out, bench.turn, bench.hud, bench.desktop,
             [&](const approvalQuestion& question) {
               return confirm(question, console.reader(), bench.stop, typedAhead::answers, out);
             },
             dir.path()});
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.name;
    ASSERT_EQ(conversation.size(), 3u) << c.name;
    EXPECT_EQ(conversation[2].Content, c.result) << c.name;
    EXPECT_TRUE(out.text().ends_with("  stopped.\n")) << c.name << ": " << out.text();
    EXPECT_EQ(services.requests, 1) << c.name;
    EXPECT_FALSE(bench.turn.stopPending()) << c.name << ": the next prompt starts without a stop";
  }
}

}  // namespace
}  // namespace tolvo
