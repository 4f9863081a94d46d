#include <cstring>

#include "platform/args.h"

namespace tolvo::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void hideArgumentTail(int argc, char** argv, std::size_t index, std::size_t from) {
  if (index + 1 >= static_cast<std::size_t>(argc)) return;
  char* argument = argv[index + 1];
  const std::size_t length = std::strlen(argument);
  if (from < length) std::memset(argument + from, 0, length - from);
}

}  // namespace tolvo::platform
