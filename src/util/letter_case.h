#pragma once
// Simple one-to-one letter case mapping for the scripts most keyboards type:
// ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic. Other code
// points map to themselves.
#include <string>
#include <string_view>

namespace tolvo {

char32_t upperCodePoint(char32_t cp);
char32_t lowerCodePoint(char32_t cp);

// The text with every letter lowered (invalid UTF-8 bytes kept as they are).
std::string lowerLetters(std::string_view text);

}  // namespace tolvo
