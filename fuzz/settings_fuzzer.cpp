// The settings file's text, arbitrary: it reads as settings or as the
// defaults, and what it reads as survives being written and read again.
#include <cstdlib>
#include <string_view>

#include "core/config.h"

namespace {

bool same(const tolvo::Config& a, const tolvo::Config& b) {
  return a.BaseURL == b.BaseURL && a.APIKey == b.APIKey && a.Model == b.Model && a.Effort == b.Effort &&
         a.Tools == b.Tools && a.Computer == b.Computer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tolvo::Config read = tolvo::parseConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (read.BaseURL.empty()) std::abort();  // a blank endpoint falls back to the default
  if (!same(tolvo::parseConfig(tolvo::encodeConfig(read)), read)) std::abort();
  return 0;
}
