#pragma once
// What the workspace tools take for text: valid UTF-8 without NUL bytes.
#include <string_view>

namespace tolvo {

// Whether `bytes` is valid UTF-8 holding no NUL; anything else is binary.
bool isText(std::string_view bytes);

}  // namespace tolvo
