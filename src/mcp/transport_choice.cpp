/*
 * Turns a configured entry into its transport, refusing one with a fault first; given both a
 * command and a url, the command wins.
 */
#include "mcp/transport_choice.h"

#include "mcp/http_transport.h"
#include "mcp/stdio_transport.h"

namespace tolvo::mcp {

Result<std::unique_ptr<transport>> openTransport(const serverSettings& server, const transportPlaces& places) {
  if (!server.fault.empty()) return fail(server.fault);
  if (server.overHttp()) return httpTransport(server);
  return stdioTransport(server, places);
}

}  // namespace tolvo::mcp
