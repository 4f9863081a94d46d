#pragma once
// A server started as a child that speaks over its standard input and
// output, one message per line; its standard error goes to a log file.
#include <memory>

#include "mcp/server_settings.h"
#include "mcp/transport.h"
#include "mcp/transport_choice.h"

namespace tolvo::mcp {

std::unique_ptr<transport> stdioTransport(const serverSettings& server, const transportPlaces& places);

}  // namespace tolvo::mcp
