/*
 * Reduces Windows security data to sets of SID strings that can be compared directly: one set
 * comes from a path's access list, the other from this process's token plus a fixed SID.
 */
#include "support/access_list_win.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace tolvo::test {

std::set<std::wstring> allowedOn(const std::filesystem::path& path) {
  std::set<std::wstring> allowed;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return allowed;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    // Deny and other entry types are skipped; the cast below fits only the plain allow layout.
    if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
      allowed.insert(sid);
      LocalFree(sid);
    }
  }
  // `dacl` points into this block, so it is freed only after the loop.
  LocalFree(descriptor);
  return allowed;
}

namespace {

std::wstring userSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  unsigned char buffer[256];
  DWORD size = sizeof buffer;
  GetTokenInformation(token, TokenUser, buffer, size, &size);
  CloseHandle(token);
  wchar_t* sid = nullptr;
  // The SID pointer leads back into `buffer`, which must outlive this call.
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid);
  std::wstring text = sid;
  LocalFree(sid);
  return text;
}

}  // namespace

// Run as the system account, this gives one entry, not two.
std::set<std::wstring> userAndSystem() { return {userSid(), L"S-1-5-18"}; }

}  // namespace tolvo::test
