/*
 * Detects Wine by an export that its ntdll has and Windows' own lacks.
 */
#include <windows.h>

#include "support/wine_win.h"

namespace tolvo::test {

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tolvo::test
