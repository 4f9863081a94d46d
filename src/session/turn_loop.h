#pragma once
// One turn of the agent: stream a reply, run the tools it asks for, append
// their results and ask again, up to eight requests.
#include <string>
#include <vector>

#include "api/message.h"
#include "images/attachment.h"
#include "session/config.h"

namespace tolvo {

// Grows `conversation` by the turn's messages; prints everything it has to
// say. Ctrl+C and the overlay's stop banner end the turn cleanly.
void runTurn(Config& config, std::vector<Message>& conversation, bool approve);

// The user message that hands a screenshot to the model, telling it how image
// points map to screen coordinates.
Message screenshotMessage(const imageAttachment& shot);

}  // namespace tolvo
