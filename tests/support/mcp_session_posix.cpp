/*
 * Runs the program in a pseudo-terminal against the mock service, with MCP servers listed in its
 * settings file. The settings must be on disk before the session is created; the listing and log
 * helpers then work on that running session and the same home directory.
 */
#include "support/mcp_session.h"

#include <chrono>
#include <thread>

#include "support/run_program.h"
#include "util/json_writer.h"

namespace tolvo::test {

using namespace std::chrono_literals;

std::string mcpCommandEntry(std::string_view name, std::string_view command, const std::vector<std::string>& args,
                            std::string_view more) {
  std::string entry;
  json::appendString(entry, name);
  entry += ": {\"command\": ";
  json::appendString(entry, command);
  entry += ", \"args\": [";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) entry += ", ";
    json::appendString(entry, args[i]);
  }
  entry += "]";
  entry += more;
  entry += "}";
  return entry;
}

bool McpSession::start(std::string_view entries, unsigned short columns) {
  home.write(".tolvo/config.json", "{\"mcpServers\": {" + std::string(entries) + "}}\n");
  PtyOptions options;
  options.env = serviceEnv(home.str(), service.baseURL());
  // The width goes both into the environment and to the terminal itself, so the two agree.
  options.env["COLUMNS"] = std::to_string(columns);
  options.env["NO_COLOR"] = "1";
  options.workingDir = work.str();
  options.columns = columns;
  options.rows = 60;
  session = std::make_unique<PtySession>(options);
  return session->waitFor("> ", 30s);
}

bool McpSession::waitForListing(const std::string& text) {
  // The deadline is checked only between listings, so one begun just before it may still take its
  // own 30 seconds.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Only this listing counts: an earlier one may show what has changed since.
    const std::size_t before = session->output().size();
    session->type("/mcp\r");
    // The listing ends with a blank line before the next prompt.
    if (!session->waitFor("\r\n> ", 30s)) return false;
    // Searching from `before` skips all output that was there when the command was typed.
    if (session->output().find(text, before) != std::string::npos) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

std::string McpSession::serverLog(std::string_view name) const {
  return home.read(".tolvo/mcp/" + std::string(name) + ".log");
}

}  // namespace tolvo::test
