/*
 * Puts an approval question to the user through the session's confirm.
 */
#include "workspace/approval.h"

#include "session/console_input.h"

namespace tolvo {

bool askAtConsole(std::string_view question) { return confirm(question); }

}  // namespace tolvo
