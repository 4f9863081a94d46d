#pragma once
// The scripts of the keyboard actions: typing text through the clipboard and
// pressing a key or shortcut through user32 key events.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tolvo {

// The typing script: it takes the text from its standard input (UTF-8), puts
// it on the clipboard and presses Ctrl+V. The text never enters the script.
std::string typeScript();

// The script pressing `key` (lower-cased: a key name such as enter or tab, or
// one character) with the known modifier words held, released in reverse.
// Fails with "unknown key …" for anything else.
Result<std::string> windowsKeyScript(std::string_view key, const std::vector<std::string>& modifiers);

// The script pressing a key or a "+"-separated shortcut such as
// ctrl+shift+t.
Result<std::string> shortcutScript(std::string_view shortcut);

}  // namespace tolvo
