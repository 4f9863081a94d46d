/*
 * Runs a program with a pipe on each standard stream and a thread serving each pipe, while the
 * calling thread waits for the process. The child starts suspended and joins a job object before
 * its first instruction, so that the job also covers whatever it starts. Ending the job closes the
 * last write ends, which lets the reader threads finish and be joined.
 */
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/wide.h"
#include "support/run_program.h"

namespace tolvo::test {
namespace {

// Owns one Windows handle, with null for none; INVALID_HANDLE_VALUE is turned into null too. out()
// lets an API fill the slot without closing what it held, so it is meant for an empty one.
class handle {
 public:
  handle() = default;
  explicit handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~handle() { close(); }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void close() {
    if (h_) CloseHandle(h_);
    // Makes a second close harmless: runProgram closes some pipe ends early and the destructor
    // comes by again.
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Windows ignores case in variable names, so "Path" and "PATH" have to compare equal.
std::wstring upper(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// The name of an environment entry "NAME=value"; entries such as "=C:=C:\x"
// begin with '=' and are named up to the next one.
std::wstring entryName(const std::wstring& entry) { return upper(entry.substr(0, entry.find(L'=', 1))); }

// This process's environment with the run's changes, as CreateProcessW
// takes it: sorted by name, each entry NUL-terminated, one more NUL at the end.
std::wstring environmentFor(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      std::wstring text(entry);
      const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
        return upper(platform::widen(change.first)) == entryName(text);
      });
      // Entries to be set are dropped along with those to be removed; the new values are added
      // below, so no name appears twice.
      if (!changed) entries.push_back(std::move(text));
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes)
    if (value) entries.push_back(platform::widen(name) + L"=" + platform::widen(*value));
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return entryName(a) < entryName(b); });
  std::wstring block;
  for (const auto& entry : entries) block += entry + L'\0';
  return block + L'\0';
}

// Returns when the last write end of the pipe is closed, since ReadFile then fails.
void readAll(HANDLE pipe, std::string& into) {
  char buffer[65536];
  DWORD count = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) into.append(buffer, count);
}

}  // namespace

ProgramResult runProgram(const std::string& program, const ProgramRun& run) {
  ProgramResult result;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(inRead.out(), inWrite.out(), &inheritable, 0) ||
      !CreatePipe(outRead.out(), outWrite.out(), &inheritable, 0) ||
      !CreatePipe(errRead.out(), errWrite.out(), &inheritable, 0))
    return result;
  // The child inherits every inheritable handle. With a copy of inWrite it would hold its own
  // input open and never see the end of it.
  for (HANDLE own : {inWrite.get(), outRead.get(), errRead.get()}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();

  // CreateProcessW takes one string rather than a list, so each argument is quoted to survive
  // being split again.
  std::string line = platform::quoteWindowsArgument(program);
  for (const auto& arg : run.args) line += " " + platform::quoteWindowsArgument(arg);
  // A named, writable string, because CreateProcessW may modify the command line buffer.
  std::wstring commandLine = platform::widen(line);
  std::wstring environment = environmentFor(run.env);
  const std::wstring dir = platform::widen(run.workingDir);
  // Everything the program starts dies with it at the end of the run, so no
  // stray child keeps the output pipes open.
  handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(platform::widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(),
                      dir.empty() ? nullptr : dir.c_str(), &startup, &info))
    return result;
  handle process(info.hProcess);
  handle thread(info.hThread);
  AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(thread.get());
  // Only the child holds these ends now, so the pipes end when it does.
  inRead.close();
  outWrite.close();
  errWrite.close();

  std::thread outReader(readAll, outRead.get(), std::ref(result.out));
  std::thread errReader(readAll, errRead.get(), std::ref(result.err));
  std::thread writer([&] {
    std::size_t fed = 0;
    while (fed < run.stdinText.size()) {
      DWORD count = 0;
      // WriteFile counts in a DWORD, so the text goes in pieces of up to 64 KiB: 150000 bytes as
      // 65536, 65536 and 18928.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(run.stdinText.size() - fed, 1 << 16));
      if (!WriteFile(inWrite.get(), run.stdinText.data() + fed, chunk, &count, nullptr)) break;
      fed += count;
    }
    // Ends the child's input; with an empty text this is all the thread does.
    inWrite.close();
  });

  const auto timeout = static_cast<DWORD>(run.timeout.count());
  result.timedOut = WaitForSingleObject(process.get(), timeout) == WAIT_TIMEOUT;
  // Has to come before the joins: a surviving grandchild could hold the output pipes open and keep
  // the readers waiting. A process that has already exited keeps its own exit code.
  TerminateJobObject(job.get(), 1);
  WaitForSingleObject(process.get(), INFINITE);
  writer.join();
  outReader.join();
  errReader.join();
  DWORD code = 0;
  // After a timeout the code would be the 1 given to TerminateJobObject, so status stays -1.
  if (!result.timedOut && GetExitCodeProcess(process.get(), &code)) result.status = static_cast<int>(code);
  return result;
}

}  // namespace tolvo::test
