#pragma once
// How a tool asks the user before it acts. The program asks at the console;
// tests answer with a script.
#include <functional>
#include <string_view>

namespace tolvo {

// Shows the question and says whether the user answered yes.
using approvalPrompt = std::function<bool(std::string_view question)>;

// The console's yes/no question (" [y/N]" is added); a stop or the end of
// input answers no.
bool askAtConsole(std::string_view question);

}  // namespace tolvo
