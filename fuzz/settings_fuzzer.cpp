// The settings file's text, arbitrary: it reads as settings or as the
// defaults, and what it reads as, the members beside the six keys included,
// survives being written and read again.
#include <cstdlib>
#include <string_view>

#include "core/config.h"

namespace {

bool sameOthers(const tolvo::Config& a, const tolvo::Config& b) {
  if (a.Others.size() != b.Others.size()) return false;
  for (std::size_t i = 0; i < a.Others.size(); ++i)
    if (a.Others[i].RawName != b.Others[i].RawName || a.Others[i].Value != b.Others[i].Value) return false;
  return true;
}

bool same(const tolvo::Config& a, const tolvo::Config& b) {
  return a.BaseURL == b.BaseURL && a.APIKey == b.APIKey && a.Model == b.Model && a.Effort == b.Effort &&
         a.Tools == b.Tools && a.Computer == b.Computer && sameOthers(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tolvo::Config read = tolvo::parseConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (read.BaseURL.empty()) std::abort();  // a blank endpoint falls back to the default
  if (!same(tolvo::parseConfig(tolvo::encodeConfig(read)), read)) std::abort();
  return 0;
}
