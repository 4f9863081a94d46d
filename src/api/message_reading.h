#pragma once
// Reading a message back from the wire form that writeMessage produces, for
// conversations kept on disk and taken up again.
#include "core/message.h"
#include "util/json_reader.h"
#include "util/result.h"

namespace tolvo {

// The message that writeMessage wrote as `element`: writing the result
// again gives the same text. A "content" array gives the text of its text
// parts and the URL of each image part, in order; a "thinking" member (as
// thinkingOut::form::kept writes it) gives the thinking, its field and its
// tokens. Fails, naming what is
// wrong, on anything writeMessage never writes (a member of the wrong kind,
// an unknown content part, a role that is not text).
Result<Message> readMessage(json::DomElement element);

}  // namespace tolvo
