// Stands in for the overlay's PowerShell process in tests (installed on PATH
// as powershell.exe). It speaks the overlay's file protocol like the real
// script: it reads state.json in TOLVO_HUD_DIR at start and every 80 ms, exits
// when the state is missing or inactive or the agent's process is gone,
// writes "ready" once up, "ack" on every hidden change (also on the first
// tick) and "stop" for a banner click.
//
// Switches, from the environment (inherited through the program):
//   FAKE_OVERLAY_MODE     "never-ready": never writes ready;
//                         "exit-early": says why on standard error and exits
//                         with status 1 before anything else.
//   FAKE_OVERLAY_TICK_MS  the tick, 80 ms unless given (a short tick lets a
//                         test see states that live only briefly).
//   FAKE_OVERLAY_CONTROL  a directory outside the overlay directory. The fake
//                         writes its process id to "pid" there and appends
//                         what it sees and does to "journal" ("state <json>"
//                         for every distinct state read, "pulse <seq>",
//                         "ack <0|1>", "click", "exit <why>"). A file "click"
//                         appearing there acts as a click on the banner.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "util/json_reader.h"

namespace fs = std::filesystem;

namespace {

struct overlayState {
  bool active = false;
  long long pid = 0;
  long long seq = 0;
  bool hidden = false;
};

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Read as the overlay script reads its state: sharing delete on Windows, so
// that the session's rename of a new state over the file never fails, or
// waits, because the overlay is reading it.
std::string readText(const fs::path& path) {
#ifdef _WIN32
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
#else
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
#endif
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::optional<overlayState> parseState(const std::string& text) {
  simdjson::dom::parser parser;
  auto document = tolvo::json::parseDocument(parser, text);
  if (!document) return std::nullopt;
  tolvo::json::DomObject object;
  if (document->get_object().get(object)) return std::nullopt;
  overlayState state;
  bool ok = tolvo::json::readBool(object, "active", state.active) && tolvo::json::readInt64(object, "pid", state.pid) &&
            tolvo::json::readInt64(object, "seq", state.seq) && tolvo::json::readBool(object, "hidden", state.hidden);
  if (!ok) return std::nullopt;
  return state;
}

bool processExists(long long pid) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

int ownProcessId() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(::getpid());
#endif
}

class journal {
 public:
  explicit journal(const std::string& controlDir) : dir_(controlDir) {}
  void note(const std::string& line) const {
    if (!dir_.empty()) std::ofstream(dir_ / "journal", std::ios::binary | std::ios::app) << line << "\n";
  }
  bool clicked() const {
    std::error_code error;
    return !dir_.empty() && fs::remove(dir_ / "click", error);
  }
  void writePid() const {
    if (!dir_.empty()) writeText(dir_ / "pid", std::to_string(ownProcessId()));
  }

 private:
  fs::path dir_;
};

}  // namespace

int main(int argc, char** argv) {
  // The command line and directory go to standard output, which is the log.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += std::string(i > 1 ? " " : "") + argv[i];
  std::printf("fake overlay: %s\nTOLVO_HUD_DIR=%s\n", commandLine.c_str(), env("TOLVO_HUD_DIR").c_str());
  std::fflush(stdout);

  const fs::path dir = env("TOLVO_HUD_DIR");
  const std::string mode = env("FAKE_OVERLAY_MODE");
  const journal notes(env("FAKE_OVERLAY_CONTROL"));
  notes.writePid();
  if (mode == "exit-early") {
    std::fprintf(stderr, "fake overlay: failing at start-up as asked\n");
    notes.note("exit early");
    return 1;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "fake overlay: TOLVO_HUD_DIR is not set\n");
    return 2;
  }

  std::string lastText = readText(dir / "state.json");
  const std::optional<overlayState> first = parseState(lastText);
  if (!first || !first->active) {
    notes.note("exit no active state");
    return 0;
  }
  notes.note("state " + lastText);
  if (mode != "never-ready") writeText(dir / "ready", "1");

  const std::string tickText = env("FAKE_OVERLAY_TICK_MS");
  const std::chrono::milliseconds tick(tickText.empty() ? 80 : std::stoi(tickText));
  long long lastSeq = 0;
  std::optional<bool> hiddenNow;
  for (;;) {
    std::this_thread::sleep_for(tick);
    const std::string text = readText(dir / "state.json");
    const std::optional<overlayState> state = parseState(text);
    if (!state) {
      notes.note("exit no state");
      return 0;
    }
    if (text != lastText) notes.note("state " + text);
    lastText = text;
    if (!state->active) {
      notes.note("exit inactive");
      return 0;
    }
    if (state->pid != 0 && !processExists(state->pid)) {
      notes.note("exit agent gone");
      return 0;
    }
    if (state->seq != lastSeq) {
      lastSeq = state->seq;
      notes.note("pulse " + std::to_string(lastSeq));
    }
    if (hiddenNow != state->hidden) {
      hiddenNow = state->hidden;
      writeText(dir / "ack", state->hidden ? "1" : "0");
      notes.note(std::string("ack ") + (state->hidden ? "1" : "0"));
    }
    if (notes.clicked()) {
      writeText(dir / "stop", "stop");
      notes.note("click");
      return 0;
    }
  }
}
