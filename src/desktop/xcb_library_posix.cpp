#include "desktop/xcb_library.h"

#include <dlfcn.h>

#include <array>
#include <string>

namespace tolvo {
namespace {

// The run-time names Debian and most distributions install; the
// development packages add the unversioned links only.
constexpr std::array<const char*, 3> libraryFiles{"libxcb.so.1", "libxcb-xtest.so.0", "libxcb-shm.so.0"};

Error loadError(const std::string& detail) { return fail("the X11 libraries could not be loaded (" + detail + ")"); }

// Never unloaded: the handles live as long as the process.
Result<const xcbLibrary*> loadOnce() {
  static xcbLibrary library;
  std::array<void*, libraryFiles.size()> handles{};
  for (std::size_t i = 0; i < libraryFiles.size(); ++i) {
    handles[i] = dlopen(libraryFiles[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      const char* reason = dlerror();
      return loadError(reason ? reason : libraryFiles[i]);
    }
  }
  const auto find = [&handles](const char* name) -> void* {
    for (void* handle : handles)
      if (void* symbol = dlsym(handle, name)) return symbol;
    return nullptr;
  };
#define TOLVO_XCB_LOAD(name)                                            \
  library.name = reinterpret_cast<decltype(library.name)>(find(#name)); \
  if (!library.name) return loadError(std::string(#name) + " is missing");
  TOLVO_XCB_FUNCTIONS(TOLVO_XCB_LOAD)
#undef TOLVO_XCB_LOAD
  return &library;
}

}  // namespace

Result<const xcbLibrary*> loadXcb() {
  static const Result<const xcbLibrary*> loaded = loadOnce();
  return loaded;
}

}  // namespace tolvo
