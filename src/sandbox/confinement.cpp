/*
 * Turns a confinement request into the launcher's argument list and back. Both directions share
 * one format, so a new field needs a line in the writer and a branch in the parser, or the parser
 * refuses it as unknown. The parser checks the form of the arguments only: it does not look at
 * whether paths exist or mechanisms are available.
 */
#include "sandbox/confinement.h"

#include "util/quote.h"

namespace tolvo::sandbox {
namespace {

std::string onOff(bool on) { return on ? "on" : "off"; }

// Takes the two exact words only, so a misspelt value is an error rather than a silent "off".
Result<bool> launcherSwitch(std::string_view name, std::string_view value) {
  if (value == "on") return true;
  if (value == "off") return false;
  return fail("sandbox launcher: " + std::string(name) + " is on or off, not " + quote(value));
}

}  // namespace

std::vector<std::string> launcherArguments(const confinementRequest& request) {
  std::vector<std::string> args{std::string(launcherMarker), "workdir=" + request.workingDir};
  for (const auto& dir : request.writable) args.push_back("write=" + dir);
  for (const auto& path : request.hidden) args.push_back("hide=" + path);
  for (const auto& path : request.readOnly) args.push_back("readonly=" + path);
  args.push_back("network=" + onOff(request.network));
  args.push_back("landlock=" + onOff(request.landlock));
  args.push_back("namespaces=" + onOff(request.namespaces));
  args.push_back("seccomp=" + onOff(request.seccomp));
  args.push_back("report=" + request.reportPath);
  if (request.overlayUpper) args.push_back("upper=" + *request.overlayUpper);
  // Ends the named arguments. The command follows unchanged, so one of its own arguments may read
  // "network=on" without being taken for a setting.
  args.push_back("--");
  args.insert(args.end(), request.command.begin(), request.command.end());
  return args;
}

Result<confinementRequest> parseLauncherArguments(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != launcherMarker) return fail("sandbox launcher: not a launcher command line");
  confinementRequest request;
  bool sawWorkdir = false;
  bool sawReport = false;
  std::size_t i = 1;
  // Stops at the first "--"; a later one belongs to the command.
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string& arg = args[i];
    // Splits at the first "=", so a path may hold others: "write=/a=b" gives the name write and
    // the value /a=b.
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) return fail("sandbox launcher: unknown argument " + quote(arg));
    const std::string_view name = std::string_view(arg).substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    const auto once = [&](bool& seen) -> Status {
      if (seen) return fail("sandbox launcher: " + std::string(name) + " given twice");
      if (value.empty()) return fail("sandbox launcher: " + std::string(name) + " is empty");
      seen = true;
      return {};
    };
    const auto setSwitch = [&](bool& field) -> Status {
      auto on = launcherSwitch(name, value);
      // Tests whether parsing succeeded, not whether the switch is on; the value itself is *on.
      if (!on) return on.error();
      field = *on;
      return {};
    };
    Status status;
    if (name == "workdir") {
      status = once(sawWorkdir);
      // Stored even when once() refused it; the check after the branches then returns the error
      // and the request is dropped.
      request.workingDir = value;
    } else if (name == "report") {
      status = once(sawReport);
      request.reportPath = value;
    } else if (name == "write" || name == "hide" || name == "readonly") {
      if (value.empty()) status = fail("sandbox launcher: " + std::string(name) + " is empty");
      auto& list = name == "write" ? request.writable : name == "hide" ? request.hidden : request.readOnly;
      list.push_back(value);
    } else if (name == "network") status = setSwitch(request.network);
    else if (name == "landlock") status = setSwitch(request.landlock);
    else if (name == "namespaces") status = setSwitch(request.namespaces);
    else if (name == "seccomp") status = setSwitch(request.seccomp);
    else if (name == "upper") {
      if (request.overlayUpper) status = fail("sandbox launcher: upper given twice");
      else if (value.empty()) status = fail("sandbox launcher: upper is empty");
      else request.overlayUpper = value;
    } else status = fail("sandbox launcher: unknown argument " + quote(arg));
    if (!status) return status.error();
  }
  if (!sawWorkdir) return fail("sandbox launcher: no workdir");
  if (!sawReport) return fail("sandbox launcher: no report");
  // The loop ran out of arguments without meeting "--".
  if (i >= args.size()) return fail("sandbox launcher: no command");
  // With the marker, workdir, report, "--" and ls, i is 3 and the command starts at index 4. A
  // "--" in last place gives an empty command, refused next.
  request.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  if (request.command.empty()) return fail("sandbox launcher: no command");
  return request;
}

}  // namespace tolvo::sandbox
