/*
 * Turns a session's settings and the kernel's abilities into confined runs of commands. Entering a
 * mode other than off calls found(), which makes the private directory and probes the kernel once,
 * keeping the answer. launch() gathers the writable, hidden and read-only paths into one request,
 * passes it as arguments to the launcher, which runs in place of the command, and afterwards joins
 * two accounts of what was refused: the launcher's report file and a scan of the command's output.
 * The view methods decide where an overlay's upper directory may stand and why a view may be
 * impossible. The destructor removes the private directory with all it holds.
 */
#include "sandbox/session_sandbox.h"

#include <fstream>
#include <random>
#include <system_error>

#include "platform/files.h"
#include "sandbox/confinement.h"
#include "sandbox/overlay_view.h"
#include "sandbox/refusal_scan.h"
#include "sandbox/sandbox_mode.h"
#include "util/json_scan.h"
#include "util/paths.h"

namespace tolvo::sandbox {
namespace {

namespace fs = std::filesystem;

// The secret stores below the home directory that no command may read: keys,
// tokens and the credentials of the usual tools and browsers.
constexpr const char* secretStores[] = {
    ".ssh",
    ".gnupg",
    ".aws",
    ".azure",
    ".kube",
    ".docker",
    ".config/gh",
    ".config/hub",
    ".config/gcloud",
    ".netrc",
    ".git-credentials",
    ".npmrc",
    ".pypirc",
    ".password-store",
    ".local/share/keyrings",
    ".mozilla",
    ".config/google-chrome",
    ".config/chromium",
};

// The terminals: a command reads no keys the user types and writes nothing
// to the screen past the program.
constexpr const char* terminals[] = {"/dev/tty", "/dev/console", "/dev/pts"};

// A report holds a line per refused address (at most 16) and the setup
// error; anything longer than this is not the launcher's.
constexpr std::streamsize maxReportBytes = 64 * 1024;

// Compares whole components, so /home/ab is not within /home/a, while a path is within itself. The
// test is purely lexical: no link is resolved, and ".." must be normalised away beforehand. An
// empty root contains every path.
bool pathWithin(const fs::path& path, const fs::path& root) {
  const auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

// Only "~" alone or a leading "~/" is expanded; "~bob/x" stays as it is and so remains a relative
// path. Both characters are cut because joining the home directory with "/x" would give "/x".
fs::path expandHome(const std::string& text, const fs::path& home) {
  if (text == "~") return home;
  if (text.starts_with("~/")) return home / pathFromUtf8(text.substr(2));
  return pathFromUtf8(text);
}

}  // namespace

// The option replaces only the mode: the file's "sandbox" member is then not read at all, while
// the other two members still are. A bad option fails the whole call, but a bad member in the file
// becomes a line in problems and falls back to a stricter value.
Result<sandboxSettings> readSandboxSettings(const Config& config, const std::optional<std::string>& modeOption,
                                            const fs::path& home) {
  sandboxSettings settings;
  if (modeOption) {
    auto mode = parseSandboxMode(*modeOption);
    if (!mode) return fail("--sandbox: " + mode.error().message);
    settings.mode = *mode;
  } else if (const auto member = extraSetting(config, "sandbox")) {
    // A member that is no string becomes a failed Result here, so that it takes the same way to
    // ask as a string naming no mode.
    auto mode = member->kind == json::scannedKind::string ? parseSandboxMode(json::decodeString(member->text))
                                                          : Result<sandboxMode>(fail("not a text"));
    if (mode) {
      settings.mode = *mode;
    } else {
      settings.mode = sandboxMode::ask;
      settings.problems.push_back("the setting \"sandbox\" is off, ask, auto or preview, not " +
                                  json::compactText(*member) + ": every command asks first and runs confined");
    }
  }
  if (const auto member = extraSetting(config, "sandboxWritable")) {
    bool wellFormed = member->kind == json::scannedKind::array;
    json::forEachElement(*member, [&](const json::scannedValue& element) {
      // The assignment does two things at once: it records the bad element for the check after the
      // loop and gives the callback its return value, false.
      if (element.kind != json::scannedKind::string) return wellFormed = false;
      const fs::path dir = expandHome(json::decodeString(element.text), home);
      if (!dir.is_absolute()) return wellFormed = false;
      // Normalising works on the text alone: "/cache/a/../b" is kept as "/cache/b" whether or not
      // it exists.
      settings.writable.push_back(utf8FromPath(dir.lexically_normal()));
      return true;
    });
    if (!wellFormed) {
      // One bad element voids the whole list: with ["/cache", "build"] the first was already
      // added, and is dropped again here, so a half-understood list widens nothing.
      settings.writable.clear();
      settings.problems.push_back(
          "the setting \"sandboxWritable\" is a list of absolute directories (or ones starting with ~/): commands may "
          "write only in the working directory and their temporary directory");
    }
  }
  if (const auto member = extraSetting(config, "sandboxNetwork")) {
    // Any other kind leaves network at its default, false, so a mistyped value keeps the network
    // closed.
    if (member->kind == json::scannedKind::boolean) settings.network = member->text == "true";
    else
      settings.problems.push_back("the setting \"sandboxNetwork\" is true or false, not " + json::compactText(*member) +
                                  ": commands cannot reach the network");
  }
  return settings;
}

std::string launcherBesideThisProgram() {
  constexpr const char* self = "/proc/self/exe";
  std::error_code error;
  // Reading the link gives the path of the running executable itself, so the helper is looked for
  // beside it and not in the current directory or beside a link it was started through.
  const fs::path program = fs::read_symlink(self, error);
  if (error) return self;
  const fs::path helper = program.parent_path() / "tolvo-sandbox";
  const fs::file_status status = fs::status(helper, error);
  // Anything short of an existing regular file with the owner's execute bit falls back to the
  // program itself. fs::status follows links, so a link to such a file counts as one.
  if (error || !fs::is_regular_file(status) || (status.permissions() & fs::perms::owner_exec) == fs::perms::none)
    return self;
  return utf8FromPath(helper);
}

sessionSandbox::sessionSandbox(sandboxSettings settings, fs::path home, std::optional<fs::path> settingsDir,
                               simulatedKernel simulated, std::string launcher)
    : settings_(std::move(settings)),
      home_(std::move(home)),
      settingsDir_(std::move(settingsDir)),
      simulated_(simulated),
      launcher_(launcher.empty() ? launcherBesideThisProgram() : std::move(launcher)) {
  // The probe uses dir_, simulated_ and launcher_, so it has to wait for the body, when all
  // members are set. With the mode off, no directory is made and nothing is probed.
  if (settings_.mode != sandboxMode::off) found();
}

sessionSandbox::~sessionSandbox() {
  // An empty dir_ means that none was made. The error_code overload below keeps a failed removal
  // from throwing a filesystem_error out of the destructor.
  if (dir_.empty()) return;
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

// Does its work once; later calls return at the first line. A name already taken by a directory
// makes create_directory return false without an error, and another random name is tried, up to 16
// in all; a real error ends the search at once.
Status sessionSandbox::ensureDirectory() {
  if (!dir_.empty()) return {};
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return fail("no temporary directory: " + error.message());
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path dir = base / ("tolvo-sandbox-" + std::to_string(random() % 1000000000000ULL));
    // Made here and now, or someone else's: never taken over.
    if (!fs::create_directory(dir, error)) {
      if (error) return fail("temporary directory " + utf8FromPath(dir) + ": " + error.message());
      continue;
    }
    // Set before the remaining steps, so that the destructor also removes a directory whose setup
    // failed halfway. Access is restricted before anything is made inside it.
    dir_ = dir;
    if (auto restricted = platform::restrictToOwner(dir_); !restricted) return restricted;
    fs::create_directory(dir_ / "tmp", error);
    if (!error) fs::create_directory(dir_ / "trial", error);
    if (error) return fail("temporary directory " + utf8FromPath(dir_) + ": " + error.message());
    return {};
  }
  return fail("no temporary directory of the program's own could be made in " + utf8FromPath(base));
}

fs::path sessionSandbox::temporaryDir() const { return dir_.empty() ? fs::path() : dir_ / "tmp"; }

// Probes at most once for the object's life. A failure to get a directory is kept as well, as a
// support whose unavailable gives the reason, so later calls do not try again. The returned
// reference points into found_.
const support& sessionSandbox::found() {
  if (!found_) {
    if (auto made = ensureDirectory(); !made) {
      found_ = support{};
      found_->unavailable = "the sandbox has no directory of its own (" + made.error().message + ")";
    } else {
      found_ = probeSupport(simulated_, utf8FromPath(dir_ / "namespaces-trial"), launcher_);
    }
  }
  return *found_;
}

// Being const, these two cannot probe: until found() has run they answer false, whatever the
// kernel can do.
bool sessionSandbox::confinesFully() const { return found_ && found_->confinesFully(); }
bool sessionSandbox::confinesAtAll() const { return found_ && found_->confinesAtAll(); }

// Switching to off keeps an earlier probe's result, so switching back costs no second probe.
void sessionSandbox::setMode(sandboxMode mode) {
  settings_.mode = mode;
  if (mode != sandboxMode::off) found();
}

// Paths are listed whether or not they exist. Without a home directory the stores are left out,
// since joining with an empty path would give relative names such as ".ssh".
std::vector<std::string> sessionSandbox::hiddenPaths() const {
  std::vector<std::string> hidden;
  if (settingsDir_) hidden.push_back(utf8FromPath(*settingsDir_));
  if (!home_.empty())
    for (const char* store : secretStores) hidden.push_back(utf8FromPath(home_ / store));
  for (const char* terminal : terminals) hidden.emplace_back(terminal);
  return hidden;
}

// .git/hooks and .git/config of the working directory's repository, made
// when missing so that a command cannot make them instead.
Result<std::vector<std::string>> sessionSandbox::protectedGitPaths(const fs::path& workingDir) const {
  std::error_code error;
  const fs::path git = workingDir / ".git";
  // symlink_status does not follow a link, so only a .git that is itself a directory goes on;
  // otherwise the list is empty, which is no failure.
  if (!fs::is_directory(fs::symlink_status(git, error))) return std::vector<std::string>{};
  const fs::path hooks = git / "hooks";
  const fs::path config = git / "config";
  if (!fs::exists(fs::symlink_status(hooks, error))) fs::create_directory(hooks, error);
  if (!error && !fs::exists(fs::symlink_status(config, error))) std::ofstream(config, std::ios::app);
  if (error || !fs::exists(hooks) || !fs::exists(config))
    return fail("cannot keep .git/hooks and .git/config read-only: " +
                (error ? error.message() : std::string("they could not be made")));
  return std::vector<std::string>{utf8FromPath(hooks), utf8FromPath(config)};
}

// The order of the tests decides the wording. With the working directory /w, a refusal of
// ".git/config" is found among the read-only paths before /w counts as writable, and gives
// "writing /w/.git/config". A path inside a writable directory that is neither hidden nor
// read-only is dropped, because the sandbox did not cause that refusal.
std::vector<std::string> sessionSandbox::describeRefusals(const fs::path& workingDir,
                                                          const std::vector<std::string>& readOnly,
                                                          const std::vector<refusedAccess>& refusals) const {
  std::vector<std::string> stopped;
  std::vector<fs::path> writable{workingDir, temporaryDir()};
  for (const auto& dir : settings_.writable) writable.push_back(pathFromUtf8(dir));
  for (const refusedAccess& refusal : refusals) {
    // A relative path is taken from the working directory: "../x/a" in /w becomes /x/a. An
    // absolute one replaces the working directory in the join.
    const fs::path path = (workingDir / pathFromUtf8(refusal.path)).lexically_normal();
    const std::string shown = utf8FromPath(path);
    const auto below = [&](const auto& roots) {
      return std::any_of(roots.begin(), roots.end(),
                         [&](const auto& root) { return pathWithin(path, pathFromUtf8(root)); });
    };
    if (below(hiddenPaths())) stopped.push_back("reading " + shown);
    else if (below(readOnly)) stopped.push_back("writing " + shown);
    else if (!refusal.listing && !std::any_of(writable.begin(), writable.end(),
                                              [&](const fs::path& root) { return pathWithin(path, root); }))
      stopped.push_back("writing " + shown);
  }
  return stopped;
}

// The braces make an empty optional, not an empty path, so launch() leaves overlayUpper unset.
confinedRun sessionSandbox::runConfined(const platform::processRequest& request) { return launch(request, {}); }

confinedRun sessionSandbox::runInView(const platform::processRequest& request, const fs::path& upper) {
  return launch(request, upper);
}

fs::path sessionSandbox::viewsDir(const fs::path& workingDir) {
  // The settings directory, which no command can read; the session's own
  // directory where that lies in the working directory (a session in the
  // home directory), since an overlay cannot hold its own upper directory.
  if (settingsDir_ && !pathWithin(*settingsDir_, workingDir)) {
    // Runs once per object, before the first path below the settings directory is handed out.
    if (!viewsPruned_) removeAbandonedViews(*settingsDir_ / "views");
    viewsPruned_ = true;
    return *settingsDir_ / "views";
  }
  // With the working directory "/", both candidates lie inside it, so the result is an empty path,
  // which viewRefused() turns into a reason.
  if (ensureDirectory() && !pathWithin(dir_, workingDir)) return dir_ / "views";
  return {};
}

std::string sessionSandbox::viewRefused(const fs::path& workingDir) {
  // An unset viewsRefused_ means not tried yet, an empty text that the trial succeeded. The trial
  // does not depend on the working directory and is kept; the place for the view does, and is
  // checked at each call.
  if (!viewsRefused_) {
    if (simulated_.noOverlay) viewsRefused_ = "simulated";
    else if (auto made = ensureDirectory(); !made) viewsRefused_ = made.error().message;
    else viewsRefused_ = overlayViewRefused(dir_ / "trial");
  }
  if (!viewsRefused_->empty()) return "the kernel refuses a view of the project (" + *viewsRefused_ + ")";
  if (viewsDir(workingDir).empty())
    return "the working directory holds both the settings and the temporary directory, so no view can stand "
           "outside it";
  return "";
}

std::string sessionSandbox::previewLine(const fs::path& workingDir) {
  // Tested first so that no trial overlay is made outside preview mode or on a kernel that cannot
  // confine fully.
  if (mode() != sandboxMode::preview || !confinesFully()) return "";
  const std::string refused = viewRefused(workingDir);
  if (refused.empty()) return "";
  return "The preview of a command's changes is not available: " + refused +
         ". Every command is asked about first and runs confined, as in ask.";
}

// Each early return leaves a setupError and starts no process. found() comes first, since it also
// makes the directory that the temporary path and the report need.
confinedRun sessionSandbox::launch(const platform::processRequest& original, const std::optional<fs::path>& upper) {
  confinedRun run;
  const support& kernel = found();
  if (!kernel.confinesAtAll()) {
    run.setupError = kernel.unavailable.empty() ? "nothing can be enforced on this machine" : kernel.unavailable;
    return run;
  }
  if (original.workingDir.empty()) {
    run.setupError = "the working directory is not known, so nothing can be confined to it";
    return run;
  }
  const fs::path workingDir = pathFromUtf8(original.workingDir);
  confinementRequest request;
  request.workingDir = original.workingDir;
  request.writable.push_back(utf8FromPath(temporaryDir()));
  request.writable.insert(request.writable.end(), settings_.writable.begin(), settings_.writable.end());
  request.hidden = hiddenPaths();
  // Read-only paths are asked for only with user namespaces; without them request.readOnly stays
  // empty, and so no refusal is later matched against it.
  if (kernel.userNamespaces) {
    auto gitPaths = protectedGitPaths(workingDir);
    if (!gitPaths) {
      run.setupError = gitPaths.error().message;
      return run;
    }
    request.readOnly = std::move(*gitPaths);
  }
  request.network = settings_.network;
  request.landlock = kernel.landlockAbi > 0;
  request.namespaces = kernel.userNamespaces;
  request.seccomp = kernel.seccomp;
  // The counter gives each run a report of its own: report-1, then report-2.
  const fs::path report = dir_ / ("report-" + std::to_string(++runs_));
  request.reportPath = utf8FromPath(report);
  if (upper) request.overlayUpper = utf8FromPath(*upper);
  request.command.push_back(original.program);
  request.command.insert(request.command.end(), original.args.begin(), original.args.end());

  // The copy keeps the rest of the original request; only program and arguments are exchanged, and
  // the real command travels inside the launcher's arguments.
  platform::processRequest confined = original;
  confined.program = launcher_;
  confined.args = launcherArguments(request);
  const std::string temp = utf8FromPath(temporaryDir());
  // Points tools at the session's own temporary directory, which is in the writable list above.
  confined.extraEnv.emplace_back("TMPDIR", temp);
  confined.extraEnv.emplace_back("TMP", temp);
  refusalScanner scanner;
  confined.onOutput = [&](std::string_view piece) {
    scanner.add(piece);
    if (original.onOutput) original.onOutput(piece);
  };
  run.process = platform::runProcess(confined);
  if (!original.onOutput) scanner.add(run.process.output);

  std::ifstream file(report, std::ios::binary);
  std::string line;
  std::streamsize read = 0;
  while (read < maxReportBytes && std::getline(file, line)) {
    // The added 1 stands for the newline that getline drops. A report that was never written fails
    // the first getline and adds nothing.
    read += static_cast<std::streamsize>(line.size()) + 1;
    if (line.starts_with("connect ")) run.stopped.push_back("a connection to " + line.substr(8));
    else if (line.starts_with("setup ")) run.setupError = line.substr(6);
  }
  file.close();
  std::error_code ignored;
  fs::remove(report, ignored);
  const auto described = describeRefusals(workingDir, request.readOnly, scanner.finish());
  // Put in front, so refused paths are listed before refused connections.
  run.stopped.insert(run.stopped.begin(), described.begin(), described.end());
  return run;
}

}  // namespace tolvo::sandbox
