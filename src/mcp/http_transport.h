#pragma once
// A server reached over Streamable HTTP. Every message is POSTed to the
// endpoint; an answer comes back as JSON or as an event stream, read on a
// task of its own so that a long call never holds up the next message. The
// session the server assigns (Mcp-Session-Id) is sent with every later
// request and deleted at the end; the agreed revision goes along as
// MCP-Protocol-Version. A session the server has forgotten (404) is opened
// again once, by replaying the handshake, without the client above noticing.
// When the server offers one, a GET stream carries its own requests and
// notifications. The configured headers are sent with every request and
// appear in no message.
#include <memory>

#include "mcp/server_settings.h"
#include "mcp/transport.h"
#include "util/result.h"

namespace tolvo::mcp {

// An error when the url is not http(s) or a header could not be sent as
// written (its name is named, never its value).
Result<std::unique_ptr<transport>> httpTransport(const serverSettings& server);

}  // namespace tolvo::mcp
