#pragma once
// UTF-8 <-> UTF-16 at the Windows API boundary (Windows builds only).
#include <string>
#include <string_view>

namespace tolvo::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tolvo::platform
