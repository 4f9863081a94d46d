#include <windows.h>
#include <shellapi.h>

#include "platform/args.h"
#include "platform/wide.h"

namespace tolvo::platform {

std::vector<std::string> commandLineArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
  // One block holds the array and its strings.
  LocalFree(wide);
  return args;
}

void hideArgumentTail(int, char**, std::size_t, std::size_t) {}

}  // namespace tolvo::platform
