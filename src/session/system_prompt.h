#pragma once
// The system message that opens every conversation. Its text lives in
// system_prompt.embed.txt, compiled in, so it can be edited as plain prose.
#include <string>

namespace tolvo {

// The prompt, trimmed of white space at both ends.
const std::string& systemPrompt();

}  // namespace tolvo
