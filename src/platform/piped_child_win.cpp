// The child's standard input and output are named pipes whose ends on this
// side are overlapped, so that a write can give up at its time limit and a
// read can be woken, which anonymous pipes do not allow.
#include <windows.h>

#include <atomic>
#include <cwctype>
#include <mutex>

#include "platform/owned_handle_win.h"
#include "platform/piped_child.h"
#include "platform/process.h"
#include "platform/spawn_win.h"
#include "platform/wide.h"
#include "util/paths.h"

namespace tolvo::platform {
namespace {

// Also the largest piece that write hands to one WriteFile: 200000 bytes go as three pieces of
// 65536 and one of 3392 when each is taken whole.
constexpr DWORD pipeBufferBytes = 64 * 1024;

// A pipe whose end here is overlapped and whose other end the child
// inherits; `outbound`: this side writes.
bool makePipe(bool outbound, ownedHandle& here, ownedHandle& there) {
  // The process id keeps names apart between running programs and the counter within this one: in
  // process 1234 the first two pipes are tolvo-1234-0 and tolvo-1234-1.
  static std::atomic<unsigned> counter{0};
  const std::wstring name =
      L"\\\\.\\pipe\\tolvo-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1));
  // One instance only, and creation fails if the name already exists. With no security attributes
  // this end is not inheritable. A failed creation gives INVALID_HANDLE_VALUE, which reset stores
  // as null, so open() tells.
  here.reset(CreateNamedPipeW(
      name.c_str(),
      (outbound ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT, 1, pipeBufferBytes, pipeBufferBytes, 0, nullptr));
  if (!here.open()) return false;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opened without the overlapped flag, since programs expect plain blocking standard handles.
  // Opening the name connects the pipe, so no ConnectNamedPipe is needed.
  there.reset(
      CreateFileW(name.c_str(), outbound ? GENERIC_READ : GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  return there.open();
}

// Compares the text from the last dot, in lower case: npx.CMD counts as a batch file, while a dot
// in a directory name alone yields something like ".b\tool" and does not match.
bool isBatchFile(const std::wstring& path) {
  const std::size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos) return false;
  std::wstring extension = path.substr(dot);
  for (auto& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  return extension == L".cmd" || extension == L".bat";
}

// Takes cmd.exe from the system directory, so neither the search path nor an environment variable
// decides which one runs.
std::wstring commandInterpreter() {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system, length) + L"\\cmd.exe";
}

// Waits for an overlapped operation, for at most `timeout` or until `wake`
// is set; whether it finished, with its byte count.
bool finishOverlapped(HANDLE handle, OVERLAPPED& operation, DWORD timeout, HANDLE wake, DWORD& count) {
  HANDLE waitables[2] = {operation.hEvent, wake};
  // Without `wake` only the operation's event is waited for. If both are set, the lower index is
  // reported, so a finished operation wins over a wake.
  const DWORD signalled = WaitForMultipleObjects(wake ? 2 : 1, waitables, FALSE, timeout);
  if (signalled != WAIT_OBJECT_0) CancelIoEx(handle, &operation);
  // Waits even after a cancel, because the system may use `operation` and the caller's buffer
  // until the operation has ended. One that completed just before the cancel still counts as
  // finished, with its bytes.
  return GetOverlappedResult(handle, &operation, &count, TRUE) != 0;
}

}  // namespace

// The events are manual-reset and start unset. Reading and writing have one each, so a read can be
// pending while a write runs.
struct pipedChild::parts {
  ownedHandle job, process, input, output;
  ownedHandle wake{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  ownedHandle readDone{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  ownedHandle writeDone{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::mutex inputMu;  // guards `input` against closeInput during a write
};

pipedChild::pipedChild(std::unique_ptr<parts> owned) : parts_(std::move(owned)) {}

Result<std::unique_ptr<pipedChild>> pipedChild::start(const pipedChildRequest& request) {
  const auto startFailed = [&](const std::string& why) { return fail("start " + request.program + ": " + why); };
  const std::wstring path = findProgram(request.program);
  if (path.empty()) return fail(request.program + " not found on the search path");

  auto owned = std::make_unique<parts>();
  owned->job.reset(CreateJobObjectW(nullptr, nullptr));
  if (!owned->job.open()) return startFailed(lastErrorText());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // The job's processes end when its last handle closes, so they do not outlive this program even
  // if no destructor runs.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(owned->job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return startFailed(lastErrorText());

  // These close when start returns. A copy of the output's write end kept here would stop read
  // from ever seeing the pipe break once the child is gone.
  ownedHandle childInput, childOutput, childErrors;
  if (!makePipe(true, owned->input, childInput) || !makePipe(false, owned->output, childOutput))
    return startFailed(lastErrorText());
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (request.errors && request.errors->isOpen()) {
    // The duplicate is inheritable whatever the original is. If duplication fails it stays null,
    // and the check after both branches reports it.
    HANDLE duplicate = nullptr;
    DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(request.errors->nativeHandle()), GetCurrentProcess(),
                    &duplicate, 0, TRUE, DUPLICATE_SAME_ACCESS);
    childErrors.reset(duplicate);
  } else {
    childErrors.reset(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
  }
  if (!childErrors.open()) return startFailed(lastErrorText());

  // Only these three handles are inherited, whatever else the program has open.
  processAttributes attributes({childInput.get(), childOutput.get(), childErrors.get()});
  if (!attributes.ready()) return startFailed(lastErrorText());

  STARTUPINFOEXW startup{};
  // The size of the extended structure, which goes with EXTENDED_STARTUPINFO_PRESENT and makes the
  // attribute list count.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = childInput.get();
  startup.StartupInfo.hStdOutput = childOutput.get();
  startup.StartupInfo.hStdError = childErrors.get();
  startup.lpAttributeList = attributes.list();

  // A batch file runs the way Windows runs it, through cmd.exe, but with
  // every argument escaped for cmd.exe's own reading of the line.
  const bool batch = isBatchFile(path);
  const std::wstring application = batch ? commandInterpreter() : path;
  std::string line;
  if (batch) {
    line = "cmd.exe " + batchCommandLine(narrow(path), request.args);
  } else {
    line = quoteWindowsArgument(narrow(path));
    for (const auto& arg : request.args) line += " " + quoteWindowsArgument(arg);
  }
  // CreateProcessW may write into the command line, so it gets a buffer of its own that can be
  // changed.
  std::wstring wideLine = widen(line);
  std::wstring environment = environmentBlock(request.extraEnv);
  const std::wstring dir = request.workingDir.wstring();
  // Suspended until it is in the job, so not even its first child escapes.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                      CREATE_UNICODE_ENVIRONMENT;
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(application.c_str(), wideLine.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                     dir.empty() ? nullptr : dir.c_str(), &startup.StartupInfo, &info);
  // Fetched at once, before another call can replace the thread's last error.
  const std::string error = started ? "" : lastErrorText();
  if (!started) return startFailed(error);
  owned->process.reset(info.hProcess);
  ownedHandle thread(info.hThread);
  // A child that did not get into the job would not end with it and would stay suspended, so it is
  // terminated here by its own handle. The error text is saved first, as the clean-up calls may
  // change it.
  if (!AssignProcessToJobObject(owned->job.get(), owned->process.get())) {
    const std::string assignError = lastErrorText();
    TerminateProcess(owned->process.get(), 1);
    WaitForSingleObject(owned->process.get(), INFINITE);
    return startFailed(assignError);
  }
  ResumeThread(thread.get());
  return std::unique_ptr<pipedChild>(new pipedChild(std::move(owned)));
}

pipedChild::~pipedChild() {
  // Ending a job does not wait for its processes, hence the wait that follows: the child has
  // exited before the handles are closed.
  kill();
  WaitForSingleObject(parts_->process.get(), INFINITE);
}

Status pipedChild::write(std::string_view data, std::chrono::milliseconds timeout) {
  // Held for the whole write, so closeInput waits until the data is taken or the write fails.
  std::lock_guard lock(parts_->inputMu);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!data.empty()) {
    if (!parts_->input.open()) return fail(errorKind::io, "the server's input is closed");
    OVERLAPPED operation{};
    operation.hEvent = parts_->writeDone.get();
    ResetEvent(operation.hEvent);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), pipeBufferBytes));
    DWORD count = 0;
    // ERROR_IO_PENDING is the usual answer of an overlapped write that has yet to finish. The byte
    // count comes from finishOverlapped in either case.
    if (!WriteFile(parts_->input.get(), data.data(), chunk, nullptr, &operation) && GetLastError() != ERROR_IO_PENDING)
      return fail(errorKind::io, "write to the server: " + lastErrorText());
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The limit covers all of `data`, not each piece. Once it has passed, the wait is 0 and only a
    // piece the pipe took at once still succeeds.
    const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    if (!finishOverlapped(parts_->input.get(), operation, wait, nullptr, count) || count == 0)
      return fail(errorKind::io, "the server does not read its input");
    data.remove_prefix(count);
  }
  return {};
}

Result<std::size_t> pipedChild::read(char* buffer, std::size_t size) {
  // `wake` stays set after stopReading, so later reads end here without touching the pipe.
  if (WaitForSingleObject(parts_->wake.get(), 0) == WAIT_OBJECT_0) return std::size_t{0};
  OVERLAPPED operation{};
  operation.hEvent = parts_->readDone.get();
  ResetEvent(operation.hEvent);
  // Caps one read at 1 MiB (1048576 bytes), which keeps a larger `size` within a DWORD; the caller
  // just gets fewer bytes.
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
  DWORD count = 0;
  if (!ReadFile(parts_->output.get(), buffer, chunk, nullptr, &operation)) {
    const DWORD error = GetLastError();
    // A broken pipe means that every handle to the child's end is closed, which is the normal end
    // of output and not an error.
    if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
    if (error != ERROR_IO_PENDING) return fail(errorKind::io, "read from the server: " + systemErrorText(error));
  }
  // Only data, a broken pipe or stopReading ends this wait. A wake cancels the read, which then
  // reports ERROR_OPERATION_ABORTED and returns 0; bytes that arrived before the cancel are still
  // returned, and the next read gives 0.
  if (!finishOverlapped(parts_->output.get(), operation, INFINITE, parts_->wake.get(), count)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED) return std::size_t{0};
    return fail(errorKind::io, "read from the server: " + systemErrorText(error));
  }
  // A zero-byte message is no end of output on a pipe; the next read tells.
  return count == 0 ? read(buffer, size) : Result<std::size_t>(static_cast<std::size_t>(count));
}

void pipedChild::stopReading() { SetEvent(parts_->wake.get()); }

void pipedChild::closeInput() {
  // Closing the handle during a write would pull it from under the pending operation. Later writes
  // find `input` closed and return an error.
  std::lock_guard lock(parts_->inputMu);
  parts_->input.reset();
}

bool pipedChild::waitForExit(std::chrono::milliseconds timeout) {
  // A process handle stays signalled after the exit, so this can be asked again. Nothing left in
  // the job is ended here.
  return WaitForSingleObject(parts_->process.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

void pipedChild::terminate() { TerminateProcess(parts_->process.get(), 1); }

// Works through the job and not the child's process, so it also ends what an already exited child
// left running.
void pipedChild::kill() { TerminateJobObject(parts_->job.get(), 1); }

}  // namespace tolvo::platform
