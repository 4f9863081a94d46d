/*
 * Trims the compiled-in prompt once, on first use, and shares that string.
 */
#include "session/system_prompt.h"

#include "embedded/system_prompt.h"
#include "util/strings.h"

namespace tolvo {

const std::string& systemPrompt() {
  static const std::string text(trimSpace(embedded_system_prompt));
  return text;
}

}  // namespace tolvo
