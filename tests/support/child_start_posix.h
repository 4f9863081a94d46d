#pragma once
// What a test's child process is started with, made before it is forked: a
// child of a process with threads (the mock service's, a reader's) may make
// only async-signal-safe calls until it execs. setenv and vector growth
// allocate, and an allocator lock another thread held at the fork never
// comes free in the child, which then hangs.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvo::test {

class childStart {
 public:
  // `program` run with `args`, in this process's environment with `env`
  // applied (a value sets the variable, nullopt removes it).
  childStart(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::optional<std::string>>& env);

  // In the child, after fork: runs the program, or ends the child with
  // status 127.
  [[noreturn]] void exec() const;

 private:
  std::string program_;
  std::vector<std::string> words_, entries_;
  std::vector<char*> argv_, envp_;
};

}  // namespace tolvo::test
