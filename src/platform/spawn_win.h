#pragma once
// What every child process start on Windows shares: finding the program,
// the environment block it gets, the handles it inherits, and error texts.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvo::platform {

// The system's message for an error code, without the trailing period.
std::string systemErrorText(DWORD code);

// The same for the calling thread's last error.
std::string lastErrorText();

// The program's path. A bare name is searched on PATH only (never in the
// current directory, where a project could plant a program of that name),
// trying the name as given when it has an extension, then each PATHEXT.
// Empty when there is none.
std::wstring findProgram(const std::string& program);

// The parent's environment with the extra variables put over it, less
// withheldVariable (process.h), as the sorted, double-NUL-terminated block
// CreateProcessW takes.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& extra);

// The attribute list that lets a child inherit exactly `inherited`, whatever
// else this process has open or is handing to a concurrent start.
class processAttributes {
 public:
  explicit processAttributes(std::vector<HANDLE> inherited);
  ~processAttributes();
  processAttributes(const processAttributes&) = delete;
  processAttributes& operator=(const processAttributes&) = delete;

  // False when the list could not be made (GetLastError() says why): a start
  // without it would hand the child every inheritable handle.
  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> inherited_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool initialized_ = false;
  bool ready_ = false;
};

}  // namespace tolvo::platform
