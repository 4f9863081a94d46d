#pragma once
// The %q form of a text: double-quoted, with backslash escapes for quotes,
// backslashes, control and non-printable characters; printable non-ASCII
// characters are kept as they are.
#include <string>
#include <string_view>

namespace tolvo {

std::string quote(std::string_view text);

}  // namespace tolvo
