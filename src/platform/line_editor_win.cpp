#include "platform/line_editor.h"

namespace tolvo::platform {

// The Windows console keeps its own line editing and history.
std::unique_ptr<lineEditor> openLineEditor() { return nullptr; }

}  // namespace tolvo::platform
