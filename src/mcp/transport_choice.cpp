#include "mcp/transport_choice.h"

#include "mcp/stdio_transport.h"

namespace tolvo::mcp {

Result<std::unique_ptr<transport>> openTransport(const serverSettings& server, const transportPlaces& places) {
  if (!server.fault.empty()) return fail(server.fault);
  if (server.overHttp()) return fail("Streamable HTTP is not built into this program yet");
  return stdioTransport(server, places);
}

}  // namespace tolvo::mcp
