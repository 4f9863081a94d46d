// How fast a stop lands, and what waiting costs while nothing happens.
//
// Latency rows: a real Ctrl+C (SIGINT to this process, caught by the turn's
// own handler) while a turn's tool waits, timed from the signal to the
// tool's return: a running command, an approval question waiting at the
// console, and a desktop wait. The goal is under 20 ms each.
//
// Idle rows: the real binary in a terminal against the mock service, its
// processor time (all its threads, from /proc/PID/task/*/schedstat) over 10 s at the
// prompt and over 10 s of a long command, in milliseconds per second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "console/console_input.h"
#include "desktop/powershell_desktop.h"
#include "session/tool_catalogue.h"
#include "session/turn_loop.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/silent_hud.h"
#include "support/temp_dir.h"
#include "terminal/output_sink.h"

namespace {
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

tolvo::ToolCall toolCall(const std::string& name, const std::string& arguments) {
  tolvo::ToolCall call;
  call.ID = "call_1";
  call.Function.Name = name;
  call.Function.Arguments = arguments;
  return call;
}

class discardSink final : public tolvo::outputSink {
 public:
  void write(std::string_view) override {}
};

class quietReply final : public tolvo::replySink {
 public:
  void beginReply() override {}
  void token(std::string_view) override {}
  void endReply() override {}
};

// One request that asks for `call`, then a final reply; the tool runs for
// real, and the moment it returns is kept.
class oneToolServices final : public tolvo::turnServices {
 public:
  explicit oneToolServices(tolvo::ToolCall call) : call_(std::move(call)) {}

  tolvo::chatReply streamReply(const tolvo::cancelContext&, const tolvo::Config&,
                               const std::vector<tolvo::Message>& conversation, const std::vector<tolvo::json::Value>&,
                               tolvo::replySink&) override {
    tolvo::chatReply reply;
    if (conversation.back().Role != "tool") reply.toolCalls = {call_};
    return reply;
  }
  std::vector<tolvo::json::Value> toolsFor(const tolvo::Config&) override { return {}; }
  tolvo::toolResult runTool(const tolvo::Config& config, const tolvo::ToolCall& call,
                            const tolvo::toolContext& context) override {
    {
      std::lock_guard lock(mutex_);
      running_ = true;
    }
    changed_.notify_all();
    tolvo::toolResult result = tolvo::runTool(config, call, context);
    returned = clock_type::now();
    text = result.text;
    std::lock_guard lock(mutex_);
    running_ = false;
    return result;
  }
  std::optional<tolvo::usageResponse> allowance(const tolvo::Config&) override { return std::nullopt; }

  // Blocks until the tool has started.
  void waitUntilRunning() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_; });
  }

  clock_type::time_point returned;
  std::string text;  // what the tool answered

 private:
  tolvo::ToolCall call_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
};

// A console nobody types at: reads block until the bench ends.
struct silentConsole {
  int fds[2] = {-1, -1};
  std::unique_ptr<tolvo::lineReader> reader;
  silentConsole() {
    if (::pipe(fds) != 0) std::abort();
    reader = std::make_unique<tolvo::lineReader>(
        [this](char* buffer, std::size_t size) -> long { return static_cast<long>(::read(fds[0], buffer, size)); });
  }
  ~silentConsole() {
    ::close(fds[1]);  // the reader's task sees the end and finishes
    reader.reset();
    ::close(fds[0]);
  }
};

// Runs one turn whose tool is stopped by a real Ctrl+C once it has waited
// a little; reports the time from the signal to the tool's return.
void stopOneTool(benchmark::State& state, const tolvo::ToolCall& call, bool approve, const std::string& answer) {
  tolvo::Config config;
  config.Tools = true;
  config.Computer = true;
  tolvo::test::SilentHud hud;
  silentConsole console;
  discardSink out;
  quietReply reply;
  int round = 0;
  for (auto _ : state) {
    // The signal comes at a different point of any polling period each
    // time, so that a poll cannot line up with it.
    const auto delay = 250ms + std::chrono::milliseconds(round++ * 37 % 150);
    tolvo::turnState turn;
    const tolvo::stopCheck stop(turn);
    tolvo::powershellDesktop desktop(stop);
    oneToolServices services(call);
    tolvo::conversationLog conversation({tolvo::makeMessage("user", "go")});
    clock_type::time_point signalled;
    std::thread user([&] {
      services.waitUntilRunning();
      std::this_thread::sleep_for(delay);  // well into the wait
      signalled = clock_type::now();
      ::kill(::getpid(), SIGINT);
    });
    tolvo::runTurn(config, conversation, approve,
                   {services, reply, out, turn, hud, desktop,
                    [&](const tolvo::approvalQuestion& question) {
                      return tolvo::confirm(question, *console.reader, stop, tolvo::typedAhead::answers, out);
                    },
                    std::filesystem::current_path()});
    user.join();
    if (services.text != answer || services.returned < signalled) {
      state.SkipWithError(("not stopped by the signal: " + services.text).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(services.returned - signalled).count());
  }
}

void BM_CtrlCStopsARunningCommand(benchmark::State& state) {
  stopOneTool(state, toolCall("run_command", R"({"command":"sleep 30"})"), false, "\n[stopped]");
}
BENCHMARK(BM_CtrlCStopsARunningCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CtrlCStopsAWaitingQuestion(benchmark::State& state) {
  stopOneTool(state, toolCall("run_command", R"({"command":"sleep 30"})"), true,
              "The user declined this command. Ask before trying again.");
}
BENCHMARK(BM_CtrlCStopsAWaitingQuestion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CtrlCStopsADesktopWait(benchmark::State& state) {
  stopOneTool(state, toolCall("computer_wait", R"({"seconds":10})"), false, "Stopped.");
}
BENCHMARK(BM_CtrlCStopsADesktopWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Time on the processor of every live thread of a process so far, from
// /proc/PID/task/*/schedstat (nanoseconds, unlike the clock ticks of stat).
std::chrono::nanoseconds processorTime(int pid) {
  std::chrono::nanoseconds total{0};
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream file(task.path() / "schedstat");
    long long running = 0;
    if (file >> running) total += std::chrono::nanoseconds(running);
  }
  return total;
}

// Processor milliseconds per second the agent spends over `window`.
double idleLoad(int pid, std::chrono::seconds window) {
  const auto before = processorTime(pid);
  std::this_thread::sleep_for(window);
  const std::chrono::duration<double, std::milli> spent = processorTime(pid) - before;
  return spent.count() / static_cast<double>(window.count());
}

// The real binary in a terminal against `service`, once its prompt shows.
std::unique_ptr<tolvo::test::PtySession> startAgent(const tolvo::test::TempDir& home, const tolvo::test::TempDir& work,
                                                    const tolvo::test::mockService& service) {
  tolvo::test::PtyOptions options;
  options.env = tolvo::test::serviceEnv(home.str(), service.baseURL());
  options.env["NO_COLOR"] = "1";
  options.workingDir = work.str();
  auto session = std::make_unique<tolvo::test::PtySession>(options);
  if (!session->waitFor("> ")) std::abort();
  return session;
}

void BM_IdleAtThePrompt(benchmark::State& state) {
  tolvo::test::TempDir home, work;
  tolvo::test::mockService service;
  for (auto _ : state) {
    auto session = startAgent(home, work, service);
    state.counters["cpu_ms_per_s"] = idleLoad(session->pid(), 10s);
  }
}
BENCHMARK(BM_IdleAtThePrompt)->Unit(benchmark::kSecond)->Iterations(1);

void BM_IdleDuringALongCommand(benchmark::State& state) {
  tolvo::test::TempDir home, work;
  tolvo::test::mockService service;
  for (auto _ : state) {
    service.queueChat(tolvo::test::eventStream(
        {tolvo::test::chunk::toolCall(0, "call_1", "run_command", R"({"command":"sleep 14"})")}));
    service.queueChat(tolvo::test::textReply("done"));
    auto session = startAgent(home, work, service);
    session->type("sleep a while\r");
    if (!session->waitFor("[y/N]")) state.SkipWithError("no question");
    session->type("y\r");
    std::this_thread::sleep_for(1s);  // the command has started
    state.counters["cpu_ms_per_s"] = idleLoad(session->pid(), 10s);
    session->waitFor("> ", 20s);
  }
}
BENCHMARK(BM_IdleDuringALongCommand)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
