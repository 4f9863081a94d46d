#pragma once
// A program started as runProgram starts it, left running so that a test can
// act on it meanwhile (send it a signal) before collecting what it printed.
#include <string>

#include "support/run_program.h"

namespace tolvo::test {

class runningProgram {
 public:
  // Starts `program` with the run's arguments, environment, directory and
  // standard input.
  runningProgram(const std::string& program, const ProgramRun& run);
  // Kills the program if it still runs.
  ~runningProgram();
  runningProgram(const runningProgram&) = delete;
  runningProgram& operator=(const runningProgram&) = delete;

  // The program's process id, for looking at it from outside.
  int pid() const { return pid_; }
  // Sends `signal` to the program.
  void signal(int signal);
  // Feeds standard input and reads both outputs until the program ends or
  // the run's timeout passes (then kills it), and returns what it did.
  ProgramResult finish();

 private:
  ProgramRun run_;
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool finished_ = false;
};

}  // namespace tolvo::test
