#pragma once
// Start-up steps whose subsystems are still being written end here with an
// honest message instead of pretending to work.
namespace tolvo {

[[noreturn]] void notBuiltYet(const char* feature);

}  // namespace tolvo
