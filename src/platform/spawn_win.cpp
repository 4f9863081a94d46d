/*
 * Builds what a Windows child process start needs: a program path, an environment block and a list
 * of handles to inherit. Program lookup and the block both read this process's environment at the
 * time of the call, so later changes to it show up in later starts. Variable names are compared
 * through upperName, because Windows ignores their case. The functions share no state;
 * processAttributes alone holds a resource between calls and has to outlive the start that uses
 * its list.
 */
#include "platform/spawn_win.h"

#include <algorithm>
#include <cwctype>
#include <string_view>

#include "platform/process.h"
#include "platform/wide.h"

namespace tolvo::platform {
namespace {

std::wstring environmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  // The first call's size counts the terminating NUL and the second call's length does not, so the
  // resize drops it: "abc" gives 4, then 3.
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length);
  return value;
}

std::vector<std::wstring> splitList(const std::wstring& list) {
  std::vector<std::wstring> parts;
  std::size_t begin = 0;
  while (begin <= list.size()) {
    // The last part has no semicolon after it, so npos is brought down to the list's size; begin
    // then passes that size and ends the loop. Empty parts are dropped, which lets callers use
    // back() on a part.
    const std::size_t end = std::min(list.find(L';', begin), list.size());
    std::wstring part = list.substr(begin, end - begin);
    part.erase(std::remove(part.begin(), part.end(), L'"'), part.end());
    if (!part.empty()) parts.push_back(part);
    begin = end + 1;
  }
  return parts;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The entry's name in capitals, as a key for comparing and sorting: "Path=C:\bin" gives "PATH",
// and "=C:=C:\dir" gives "=C:".
std::wstring upperName(std::wstring_view entry) {
  // Entries such as "=C:=C:\dir" start with '='; their name runs to the next one.
  const std::size_t equals = entry.find(L'=', 1);
  std::wstring name(entry.substr(0, equals));
  for (auto& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

}  // namespace

std::string systemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in `text`, hence the cast
  // of its address and the LocalFree below. IGNORE_INSERTS is needed as no arguments are passed
  // for placeholders.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
    message.pop_back();
  return narrow(message);
}

// Call it straight after the failure, since another API call may replace the thread's last error.
std::string lastErrorText() { return systemErrorText(GetLastError()); }

std::wstring findProgram(const std::string& program) {
  const std::wstring name = widen(program);
  const std::size_t lastSeparator = name.find_last_of(L"\\/:");
  const std::wstring base = lastSeparator == std::wstring::npos ? name : name.substr(lastSeparator + 1);
  const bool hasExtension = base.find(L'.') != std::wstring::npos;
  std::vector<std::wstring> extensions = splitList(environmentValue(L"PATHEXT"));
  if (extensions.empty()) extensions = {L".COM", L".EXE", L".BAT", L".CMD"};

  const auto tryCandidate = [&](const std::wstring& candidate) -> std::wstring {
    // Without a dot in its last component, a name is never tried as it stands: "git" is tried only
    // as "git.COM", "git.EXE" and so on.
    if (hasExtension && isFile(candidate)) return candidate;
    for (const auto& extension : extensions)
      if (isFile(candidate + extension)) return candidate + extension;
    return {};
  };
  // A name with a slash, backslash or drive colon already says where to look, so PATH is left out.
  if (lastSeparator != std::wstring::npos) return tryCandidate(name);
  for (const auto& dir : splitList(environmentValue(L"PATH"))) {
    const bool separated = dir.back() == L'\\' || dir.back() == L'/';
    if (auto found = tryCandidate(separated ? dir + name : dir + L"\\" + name); !found.empty()) return found;
  }
  return {};
}

std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::wstring> entries;
  // The withheld name stays at the front: the loop below leaves out the parent's copy, and the
  // check against front() keeps `extra` from bringing it back.
  std::vector<std::wstring> replacedNames{upperName(widen(withheldVariable) + L"=")};
  for (const auto& [name, value] : extra) replacedNames.push_back(upperName(widen(name) + L"="));
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      if (std::find(replacedNames.begin(), replacedNames.end(), upperName(text)) == replacedNames.end())
        entries.emplace_back(text);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : extra)
    if (upperName(widen(name) + L"=") != replacedNames.front()) entries.push_back(widen(name) + L"=" + widen(value));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) { return upperName(a) < upperName(b); });
  std::wstring joined;
  for (const auto& entry : entries) {
    joined += entry;
    joined += L'\0';
  }
  // The empty string that ends the block: "A=1" and "B=2" become "A=1\0B=2\0\0".
  joined += L'\0';
  return joined;
}

processAttributes::processAttributes(std::vector<HANDLE> inherited) : inherited_(std::move(inherited)) {
  SIZE_T size = 0;
  // This call is meant to fail: with no list given, it only reports the bytes that one attribute
  // needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  storage_.resize(size);
  list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  initialized_ = InitializeProcThreadAttributeList(list_, 1, 0, &size);
  // The attribute list keeps a pointer to the handle array rather than a copy, so the array lives
  // in inherited_ as long as the list does.
  ready_ = initialized_ && UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited_.data(),
                                                     inherited_.size() * sizeof(HANDLE), nullptr, nullptr);
}

processAttributes::~processAttributes() {
  // Depends on initialized_, not ready_: a list that was set up but could not take the handles
  // still has to be deleted.
  if (initialized_) DeleteProcThreadAttributeList(list_);
}

}  // namespace tolvo::platform
