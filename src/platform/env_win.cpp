/*
 * Gives the rest of the program environment variables, the profile folder and the system's version
 * as UTF-8 text. Names and values are widened on the way into the wide Windows and C run-time
 * calls and narrowed on the way out. The variable functions go through the run-time's copy of the
 * environment, and eraseEnv also addresses the process's own block.
 */
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env.h"
#include "platform/wide.h"

namespace tolvo::platform {

std::string getEnv(const char* name) {
  const std::wstring wideName = widen(name);
  const wchar_t* value = _wgetenv(wideName.c_str());
  return value ? narrow(value) : "";
}

void setEnv(const char* name, const std::string& value) { _wputenv_s(widen(name).c_str(), widen(value).c_str()); }

// _wputenv_s takes an empty value as a request to remove the variable.
void unsetEnv(const char* name) { _wputenv_s(widen(name).c_str(), L""); }

// The C run-time's copy and the process's environment block both let go of it.
void eraseEnv(const char* name) {
  unsetEnv(name);
  SetEnvironmentVariableW(widen(name).c_str(), nullptr);
}

void keepMemoryPrivate() {}

std::string systemHomeDir() {
  wchar_t profile[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile))) return "";
  return narrow(profile);
}

// RtlGetVersion tells the true version, where GetVersionEx tells what the
// program's manifest claims to know.
std::string systemName() {
  using versionQuery = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  FARPROC found = ntdll ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  if (found == nullptr) return "Windows";
  versionQuery query;
  static_assert(sizeof query == sizeof found);
  // Copies the pointer's bits, which avoids a cast between unrelated function types; the assertion
  // above ensures that the sizes agree.
  std::memcpy(&query, &found, sizeof query);
  RTL_OSVERSIONINFOW info{};
  // RtlGetVersion reads this field to learn which structure it was given, so it is set before the
  // call.
  info.dwOSVersionInfoSize = sizeof info;
  if (query(&info) != 0) return "Windows";
  return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " (build " +
         std::to_string(info.dwBuildNumber) + ")";
}

}  // namespace tolvo::platform
