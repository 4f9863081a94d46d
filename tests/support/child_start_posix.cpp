/*
 * Builds a program's argument and environment arrays in the parent, so that the forked child has
 * only execve left to call. Entries of `env` override or remove inherited variables.
 */
#include "support/child_start_posix.h"

#include <unistd.h>

extern char** environ;

namespace tolvo::test {
namespace {

// Ends with the null pointer execve needs. The pointers lead into `strings`, which must not change
// afterwards.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

childStart::childStart(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env)
    : program_(program) {
  words_.push_back(program);
  words_.insert(words_.end(), args.begin(), args.end());
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : env) {
    if (value) variables[name] = *value;
    else variables.erase(name);
  }
  for (const auto& [name, value] : variables) entries_.push_back(name + "=" + value);
  argv_ = pointersTo(words_);
  envp_ = pointersTo(entries_);
}

void childStart::exec() const {
  execve(program_.c_str(), argv_.data(), envp_.data());
  // Reached only when execve fails; _exit skips the exit handlers and buffered output copied from
  // the parent.
  _exit(127);
}

}  // namespace tolvo::test
