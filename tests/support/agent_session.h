#pragma once
// The real binary in a terminal, talking to the mock service: the session
// most terminal tests start, and the line-by-line conversation with it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "util/json_writer.h"

namespace tolvo::test {

// A session in `workingDir` with colour off, 100 columns wide, once its
// prompt shows; `extra` sets (or, with nullopt, removes) more variables,
// `args` are its command line.
inline std::unique_ptr<PtySession> startAgent(const std::string& home, const std::string& workingDir,
                                              const mockService& service,
                                              const std::map<std::string, std::optional<std::string>>& extra = {},
                                              const std::vector<std::string>& args = {}) {
  PtyOptions options;
  options.args = args;
  options.env = serviceEnv(home, service.baseURL());
  options.env["NO_COLOR"] = "1";
  options.env["COLUMNS"] = "100";
  for (const auto& [name, value] : extra) options.env[name] = value;
  options.workingDir = workingDir;
  auto session = std::make_unique<PtySession>(options);
  EXPECT_TRUE(session->waitFor("> ")) << session->output();
  return session;
}

// The arguments of a run_command call for `command`.
inline std::string commandArguments(const std::string& command) {
  std::string out;
  json::Writer(out).beginObject().key("command").string(command).endObject();
  return out;
}

// Types a line and waits for the next prompt.
inline void say(PtySession& session, const std::string& text) {
  session.type(text + "\r");
  EXPECT_TRUE(session.waitFor("\r\n> ", std::chrono::seconds(15))) << session.output();
}

}  // namespace tolvo::test
