#pragma once
// The real binary in a pseudo-terminal with MCP servers configured in its
// settings file and the mock service behind it, for tests of servers the
// program talks to (the test server of this suite, or servers installed
// from elsewhere).
#include <memory>
#include <string>
#include <string_view>

#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace tolvo::test {

// One "NAME": {"command": ..., "args": [...]} entry of "mcpServers" (its
// JSON text), with `more` members (", \"trust\": true") added as written.
std::string mcpCommandEntry(std::string_view name, std::string_view command, const std::vector<std::string>& args,
                            std::string_view more = "");

struct McpSession {
  TempDir home, work;
  mockService service;
  std::unique_ptr<PtySession> session;

  // Writes the settings file with "mcpServers": {entries} and starts the
  // program in `work`, up to its first prompt; false when no prompt came.
  bool start(std::string_view entries, unsigned short columns = 100);
  // Asks /mcp until `text` (a tool's offered name, say) shows in its
  // listing; false when it never does within a generous time.
  bool waitForListing(const std::string& text);
  // The standard-error log of the server NAME.
  std::string serverLog(std::string_view name) const;
};

}  // namespace tolvo::test
