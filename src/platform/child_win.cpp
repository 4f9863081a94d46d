/*
 * Starts a child process with its output going to a file or to NUL, then waits for it or ends it
 * through its process handle. An outputFile's own handle is not inheritable, so start gives the
 * child an inheritable duplicate. The process handle stays open until the childProcess is
 * destroyed, and a mutex guards the flag by which waiting, killing and destruction agree on
 * whether the child has ended.
 */
#include <windows.h>

#include "platform/child.h"
#include "platform/process.h"
#include "platform/spawn_win.h"
#include "platform/wide.h"
#include "util/paths.h"

namespace tolvo::platform {
namespace fs = std::filesystem;

namespace {

HANDLE asHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

HANDLE openNul(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
}

// Closes the handles made for one start.
struct startHandles {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  // Runs on success as well: the child has its own inherited copies by then, so these are no
  // longer needed.
  ~startHandles() {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  }
};

}  // namespace

Result<outputFile> outputFile::create(const fs::path& path) {
  // The profile directory's inherited access already limits it to the owner.
  // A link planted in the file's place is refused, not followed.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing file gives INVALID_FILE_ATTRIBUTES, which has every bit set, so it is ruled out
  // first; otherwise no new file could be created.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    return fail("open " + utf8FromPath(path) + ": not a regular file");
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail("open " + utf8FromPath(path) + ": " + lastErrorText());
  return outputFile(reinterpret_cast<std::intptr_t>(file));
}

outputFile& outputFile::operator=(outputFile&& other) noexcept {
  // Without this test, assigning an object to itself would close the file it is meant to keep.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalidHandle);
  }
  return *this;
}

void outputFile::close() {
  if (handle_ == invalidHandle) return;
  CloseHandle(asHandle(handle_));
  handle_ = invalidHandle;
}

Result<std::unique_ptr<childProcess>> childProcess::start(const childRequest& request) {
  startHandles handles;
  handles.input = openNul(GENERIC_READ);
  if (request.output && request.output->isOpen()) {
    // TRUE makes the duplicate inheritable, while the caller's handle stays as it was and remains
    // the caller's to close.
    DuplicateHandle(GetCurrentProcess(), asHandle(request.output->nativeHandle()), GetCurrentProcess(), &handles.output,
                    0, TRUE, DUPLICATE_SAME_ACCESS);
  } else {
    handles.output = openNul(GENERIC_WRITE);
  }
  if (handles.input == INVALID_HANDLE_VALUE || handles.output == INVALID_HANDLE_VALUE)
    return fail("start " + utf8FromPath(request.program) + ": " + lastErrorText());

  // Only these two handles are inherited, whatever else the program has open.
  processAttributes attributes({handles.input, handles.output});
  if (!attributes.ready()) return fail("start " + utf8FromPath(request.program) + ": " + lastErrorText());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.input;
  startup.StartupInfo.hStdOutput = handles.output;
  // Both streams share one handle and so one file position: neither overwrites what the other
  // wrote.
  startup.StartupInfo.hStdError = handles.output;
  startup.lpAttributeList = attributes.list();
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (request.hiddenWindow) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }

  std::string commandLine = quoteWindowsArgument(utf8FromPath(request.program));
  for (const auto& arg : request.args) commandLine += " " + quoteWindowsArgument(arg);
  // CreateProcessW may write into its command line, so it gets a buffer of its own that can be
  // changed.
  std::wstring wideCommandLine = widen(commandLine);
  std::wstring environment = environmentBlock(request.extraEnv);

  PROCESS_INFORMATION info{};
  // Inheritance has to be on for the standard handles to reach the child; the attribute list
  // narrows it to those.
  const BOOL started = CreateProcessW(request.program.c_str(), wideCommandLine.data(), nullptr, nullptr, TRUE, flags,
                                      environment.data(), nullptr, &startup.StartupInfo, &info);
  const std::string error = started ? "" : lastErrorText();
  if (!started) return fail("start " + utf8FromPath(request.program) + ": " + error);
  CloseHandle(info.hThread);
  return std::unique_ptr<childProcess>(
      new childProcess(static_cast<int>(info.dwProcessId), reinterpret_cast<std::intptr_t>(info.hProcess)));
}

childProcess::~childProcess() {
  {
    std::lock_guard lock(mu_);
    if (!reaped_) {
      TerminateProcess(asHandle(handle_), 1);
      // TerminateProcess only requests the end, so the destructor waits for it. A child that was
      // killed but never waited for comes through here too, since kill leaves reaped_ false.
      WaitForSingleObject(asHandle(handle_), INFINITE);
    }
  }
  CloseHandle(asHandle(handle_));
}

int childProcess::waitForExit() {
  // The handle stays open until destruction, so the id cannot be reused
  // under a later kill.
  WaitForSingleObject(asHandle(handle_), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(asHandle(handle_), &code);
  // Taken only after the wait, because holding it while blocked would keep kill from ever getting
  // in.
  std::lock_guard lock(mu_);
  reaped_ = true;
  // Codes above the int range turn negative: 0xC0000005 is returned as -1073741819.
  exitCode_ = static_cast<int>(code);
  return exitCode_;
}

// Ends this one process, not those it started. A waitForExit blocked meanwhile then returns, with
// exit code 1 if this call is what ended the child.
void childProcess::kill() {
  std::lock_guard lock(mu_);
  if (!reaped_) TerminateProcess(asHandle(handle_), 1);
}

int currentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

Result<fs::path> findOnSearchPath(const std::string& name) {
  const std::wstring path = findProgram(name);
  if (path.empty()) return fail(name + " not found on the search path");
  return fs::path(path);
}

}  // namespace tolvo::platform
