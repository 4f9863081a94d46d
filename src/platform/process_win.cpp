// Windows process runner: CreateProcessW with a command line quoted by the
// C run-time's rules, started suspended and put into a kill-on-close job
// object before it runs, so that a kill (or the end of the call) takes every
// process it started along, and in a process group of its own, so that the
// console's Ctrl+C reaches this program alone (which stops the child itself,
// and so reports a stop rather than the child's own death by Ctrl+C).
// Anonymous pipes have no overlapped reads, so output (and input, when given)
// is moved by helper threads while this thread waits on the process, the
// reader and an event that the stop signal sets.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/owned_handle_win.h"
#include "platform/process.h"
#include "platform/spawn_win.h"
#include "platform/wide.h"

namespace tolvo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Should no event be had for the stop signal, it is looked at this often.
constexpr milliseconds stopCheckWithoutEvent{100};
// How long output is still read after the child exited or was killed, for
// pipes that processes outside the job keep open.
constexpr milliseconds drainGrace{2000};

// A thread doing blocking pipe I/O. When a pipe stays open past the grace
// period, its pending call is cancelled so the thread can be joined.
class ioThread {
 public:
  template <class Work>
  explicit ioThread(Work work) : work_(std::move(work)) {
    thread_.reset(CreateThread(nullptr, 0, &ioThread::entry, this, 0, nullptr));
    if (!thread_.open()) finish();
  }
  ~ioThread() { join(); }
  ioThread(const ioThread&) = delete;
  ioThread& operator=(const ioThread&) = delete;

  // Signalled once the work has finished.
  HANDLE finishedEvent() const { return finished_.get(); }
  bool finished() const { return done_.load(); }
  bool abandoned() const { return abandon_.load(); }

  // Waits for the thread, cancelling its blocking call until it gives up.
  void join() {
    if (!thread_.open()) return;
    abandon_.store(true);
    while (WaitForSingleObject(thread_.get(), 50) == WAIT_TIMEOUT) CancelSynchronousIo(thread_.get());
    thread_.reset();
  }

 private:
  static DWORD WINAPI entry(void* self) {
    auto* me = static_cast<ioThread*>(self);
    me->work_(*me);
    me->finish();
    return 0;
  }
  void finish() {
    done_.store(true);
    SetEvent(finished_.get());
  }

  std::function<void(ioThread&)> work_;
  ownedHandle finished_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> done_{false};
  std::atomic<bool> abandon_{false};
  ownedHandle thread_;
};

std::wstring commandLine(const processRequest& request) {
  std::string line = quoteWindowsArgument(request.program);
  for (const auto& arg : request.args) {
    line += ' ';
    line += quoteWindowsArgument(arg);
  }
  return widen(line);
}

class runningChild {
 public:
  runningChild(const processRequest& request, processResult& result) : request_(request), result_(result) {}

  bool start();
  void run();

 private:
  void kill();

  const processRequest& request_;
  processResult& result_;
  ownedHandle job_;
  ownedHandle process_;
  ownedHandle output_;
  ownedHandle input_;
  bool killed_ = false;
};

bool runningChild::start() {
  const auto startFailed = [&](const std::string& why) {
    result_.startError = "could not start " + request_.program + ": " + why;
    return false;
  };
  const std::wstring path = findProgram(request_.program);
  if (path.empty()) return startFailed("not found on the search path");

  job_.reset(CreateJobObjectW(nullptr, nullptr));
  if (!job_.open()) return startFailed(lastErrorText());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return startFailed(lastErrorText());

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return startFailed(lastErrorText());
  output_.reset(readEnd);
  ownedHandle childOutput(writeEnd);
  SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);

  ownedHandle childInput;
  if (request_.input) {
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return startFailed(lastErrorText());
    childInput.reset(readEnd);
    input_.reset(writeEnd);
    SetHandleInformation(input_.get(), HANDLE_FLAG_INHERIT, 0);
  } else {
    childInput.reset(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!childInput.open()) return startFailed("NUL: " + lastErrorText());
  }

  processAttributes attributes({childInput.get(), childOutput.get()});
  if (!attributes.ready()) return startFailed(lastErrorText());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = childInput.get();
  startup.StartupInfo.hStdOutput = childOutput.get();
  startup.StartupInfo.hStdError = childOutput.get();
  startup.lpAttributeList = attributes.list();

  std::wstring line = commandLine(request_);
  std::wstring environment = environmentBlock(request_.extraEnv);
  const std::wstring dir = widen(request_.workingDir);
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so not even its first child escapes.
  const DWORD flags =
      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                      dir.empty() ? nullptr : dir.c_str(), &startup.StartupInfo, &info))
    return startFailed(lastErrorText());
  process_.reset(info.hProcess);
  ownedHandle thread(info.hThread);
  if (!AssignProcessToJobObject(job_.get(), process_.get())) {
    const DWORD error = GetLastError();
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), INFINITE);
    return startFailed(systemErrorText(error));
  }
  ResumeThread(thread.get());
  return true;
}

void runningChild::kill() {
  TerminateJobObject(job_.get(), 1);
  killed_ = true;
}

void runningChild::run() {
  ioThread reader([this](ioThread& self) {
    std::vector<char> buffer(65536);
    while (!self.abandoned()) {
      DWORD count = 0;
      if (!ReadFile(output_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) return;
      if (count == 0) continue;
      const std::string_view piece(buffer.data(), count);
      if (request_.onOutput) request_.onOutput(piece);
      else result_.output.append(piece);
    }
  });
  std::optional<ioThread> writer;
  if (input_.open()) {
    writer.emplace([this](ioThread& self) {
      const std::string& input = *request_.input;
      std::size_t written = 0;
      while (written < input.size() && !self.abandoned()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1u << 20));
        DWORD count = 0;
        if (!WriteFile(input_.get(), input.data() + written, chunk, &count, nullptr)) break;
        written += count;
      }
      input_.reset();
    });
  }

  // The stop signal as a handle for the wait set.
  const ownedHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const cancelHook stopWake = request_.stop.onCancel([event = stopEvent.get()] {
    if (event) SetEvent(event);
  });

  std::optional<Clock::time_point> deadline;
  if (request_.timeout.count() > 0) deadline = Clock::now() + request_.timeout;
  std::optional<Clock::time_point> graceEnd;
  bool exited = false;

  for (;;) {
    if (exited && reader.finished()) break;
    const auto now = Clock::now();
    if (graceEnd && now >= *graceEnd) break;
    if (!killed_ && !exited) {
      if (deadline && now >= *deadline) {
        result_.timedOut = true;
        kill();
        graceEnd = now + drainGrace;
        continue;
      }
      if (request_.stop.cancelled()) {
        result_.stopped = true;
        kill();
        graceEnd = now + drainGrace;
        continue;
      }
    }

    std::optional<milliseconds> wait;
    const auto atMost = [&](Clock::time_point when) {
      const auto left = std::chrono::duration_cast<milliseconds>(when - now) + milliseconds(1);
      wait = std::max(wait ? std::min(*wait, left) : left, milliseconds(0));
    };
    if (deadline && !killed_ && !exited) atMost(*deadline);
    if (graceEnd) atMost(*graceEnd);
    if (!stopEvent.open()) atMost(now + stopCheckWithoutEvent);

    HANDLE waitables[3];
    DWORD count = 0;
    if (!exited) waitables[count++] = process_.get();
    if (!reader.finished()) waitables[count++] = reader.finishedEvent();
    // Set for good once the stop comes: the top of the loop takes it in.
    if (!killed_ && !exited && stopEvent.open()) waitables[count++] = stopEvent.get();
    const DWORD signalled =
        WaitForMultipleObjects(count, waitables, FALSE, wait ? static_cast<DWORD>(wait->count()) : INFINITE);
    if (!exited && signalled == WAIT_OBJECT_0) {
      exited = true;
      if (!graceEnd) graceEnd = Clock::now() + drainGrace;
    }
  }

  // Ends whatever the child left running; closing the job would do it too.
  TerminateJobObject(job_.get(), 1);
  reader.join();
  if (writer) writer->join();
  WaitForSingleObject(process_.get(), INFINITE);
  if (killed_) return;
  DWORD code = 0;
  if (GetExitCodeProcess(process_.get(), &code)) result_.exitCode = static_cast<int>(code);
}

}  // namespace

processRequest interpreterRequest(std::string_view commandLine) {
  processRequest request;
  request.program = "cmd";
  request.args = {"/C", std::string(commandLine)};
  return request;
}

std::string_view interpreterName() { return "cmd"; }

processResult runProcess(const processRequest& request) {
  processResult result;
  runningChild child(request, result);
  if (child.start()) child.run();
  return result;
}

}  // namespace tolvo::platform
