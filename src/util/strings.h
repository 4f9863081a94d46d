#pragma once
// Small text helpers shared across subsystems.
#include <string>
#include <string_view>

namespace tolvo {

bool isAsciiSpace(char c);

// Removes ASCII white space (blank, tab, CR, LF, VT, FF) from both ends.
std::string_view trimSpace(std::string_view text);

// ASCII letters lowered; other bytes unchanged.
std::string toLower(std::string_view text);

}  // namespace tolvo
