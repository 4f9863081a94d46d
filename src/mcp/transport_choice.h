#pragma once
// The transport a configured server is reached by.
#include <filesystem>
#include <memory>

#include "mcp/server_settings.h"
#include "mcp/transport.h"
#include "util/result.h"

namespace tolvo::mcp {

// Where a transport may put what it keeps beside the messages.
struct transportPlaces {
  // The child's working directory: the session's.
  std::filesystem::path workingDir;
  // The child's standard error goes here (created owner-only, replaced at
  // every start).
  std::filesystem::path logFile;
};

// A child over standard input and output for a command, Streamable HTTP for
// a url; an error for an entry with a fault. Nothing is started yet.
Result<std::unique_ptr<transport>> openTransport(const serverSettings& server, const transportPlaces& places);

}  // namespace tolvo::mcp
