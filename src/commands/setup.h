#pragma once
// Account setup: asks for the base URL and the key, checks them against the
// service and saves the settings.
#include <string>
#include <string_view>

#include "console/console_input.h"
#include "core/config.h"

namespace tolvo {

// Changes the base URL, key and possibly the model of `config` in place and
// saves it when a key is known; every outcome is reported on standard output.
void runSetup(Config& config, const consoleInput& console);

// Whether the answer is shown while it is typed.
enum class answerShown { yes, no };

// Asks one question; the trimmed answer, or `fallback` when the answer is
// empty or cannot be read (end of input, a stop). The fallback is shown by
// the line rule of terminal/visible_text.h.
std::string ask(const consoleInput& console, std::string_view label, std::string_view fallback,
                answerShown shown = answerShown::yes);

}  // namespace tolvo
