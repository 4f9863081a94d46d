// search_files beside grep -rn and ripgrep on one tree (bench/search_peers.sh
// makes it: a copy of the system's C and C++ headers). Each search runs in a
// child process of its own, so wall time and peak resident size are
// measured alike for all three; output goes through a pipe that this
// process drains (a search whose output is /dev/null may stop at its first
// match).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/stop.h"
#include "core/tool_args.h"
#include "core/turn_state.h"
#include "desktop/powershell_desktop.h"
#include "support/silent_hud.h"
#include "util/json_value.h"
#include "workspace/search_tools.h"

namespace {
namespace fs = std::filesystem;
using tolvo::json::Value;

struct measured {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time: steadier than the wall on a busy machine
  long peakKilobytes = 0;
  std::size_t outputBytes = 0;
};

// Runs `body` in a child whose standard output is a pipe read here.
measured inChild(const std::function<int()>& body) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], 1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    std::_Exit(body());
  }
  ::close(pipeEnds[1]);
  measured result;
  char buffer[1 << 16];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.outputBytes += got;
  ::close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakKilobytes = usage.ru_maxrss;
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return result;
}

measured program(std::vector<std::string> argv) {
  return inChild([&] {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    return 127;
  });
}

measured searchFiles(const fs::path& tree, const std::string& pattern, bool ignoreCase) {
  return inChild([&] {
    tolvo::test::SilentHud hud;
    tolvo::turnState turn;
    tolvo::stopCheck stop{turn};
    tolvo::powershellDesktop desktop{stop};
    const tolvo::toolContext context{false, {}, stop, hud, desktop, turn, tree};
    const std::string text = tolvo::json::toJson(
        Value::makeObject({{"ignore_case", Value::makeBool(ignoreCase)}, {"pattern", Value::makeString(pattern)}}));
    const auto result = tolvo::searchFilesTool(tolvo::toolArgs::decode(text).value(), context);
    std::fwrite(result.text.data(), 1, result.text.size(), stdout);
    std::fflush(stdout);
    return result.ok ? 0 : 1;
  });
}

// The median of five runs by time, after one that warms the page cache.
measured median(const std::function<measured()>& run) {
  run();
  std::vector<measured> runs;
  for (int i = 0; i < 5; ++i) runs.push_back(run());
  std::sort(runs.begin(), runs.end(), [](const measured& a, const measured& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TREE (bench/search_peers.sh makes one)\n", argv[0]);
    return 2;
  }
  const fs::path tree = fs::absolute(argv[1]);
  struct query {
    const char* name;
    std::string pattern;
    bool ignoreCase;
  };
  const std::vector<query> queries = {
      {"literal", "PTHREAD_MUTEX_INITIALIZER", false},
      {"literal, any case", "pthread_mutex_initializer", true},
      {"regular expression", "[A-Z]+_MAX\\s+\\d+", false},
  };
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("tree %s, load average %.2f at the start\n", tree.c_str(), load[0]);
  std::printf("%-20s %-14s %9s %9s %9s %10s %8s %8s %9s %9s\n", "query", "searcher", "wall ms", "cpu ms", "peak MB",
              "output KB", "wall/rg", "cpu/rg", "wall/grep", "cpu/grep");
  for (const query& q : queries) {
    const std::string dir = tree.string();
    std::vector<std::string> rg = {"rg", "-n", "--no-heading", "--no-config"};
    std::vector<std::string> grep = {"grep", "-rn"};
    if (q.ignoreCase) {
      rg.push_back("-i");
      grep.push_back("-i");
    }
    // grep's default syntax has no \s and \d; the extended Perl-less form
    // with classes asks it the same question.
    const std::string grepPattern = q.pattern == "[A-Z]+_MAX\\s+\\d+" ? "[A-Z]+_MAX[[:space:]]+[0-9]+" : q.pattern;
    grep.push_back("-E");
    rg.push_back(q.pattern);
    rg.push_back(dir);
    grep.push_back(grepPattern);
    grep.push_back(dir);

    const measured ours = median([&] { return searchFiles(tree, q.pattern, q.ignoreCase); });
    const measured ripgrep = median([&] { return program(rg); });
    const measured gnuGrep = median([&] { return program(grep); });
    for (const auto& [name, m] :
         {std::pair{"search_files", ours}, std::pair{"ripgrep", ripgrep}, std::pair{"grep -rn", gnuGrep}})
      std::printf("%-20s %-14s %9.1f %9.1f %9.1f %10.1f %8.2f %8.2f %9.2f %9.2f\n", q.name, name, m.seconds * 1000,
                  m.cpuSeconds * 1000, static_cast<double>(m.peakKilobytes) / 1024,
                  static_cast<double>(m.outputBytes) / 1024, m.seconds / ripgrep.seconds,
                  m.cpuSeconds / ripgrep.cpuSeconds, m.seconds / gnuGrep.seconds, m.cpuSeconds / gnuGrep.cpuSeconds);
  }
  if (::getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("load average %.2f at the end\n", load[0]);
  return 0;
}
