// A stand-in for Windows PowerShell in tests, installed as `powershell` on
// PATH. It takes the command line the program sends (-NoProfile
// -NonInteractive -EncodedCommand <UTF-16LE Base64>), records each script and
// its standard input, and answers the way a desktop would: the screen size and
// pointer, the active title, a window list, a focus attempt, and a real PNG
// at the capture path. Controlled through the environment:
//
//   FAKE_PS_LOG        directory receiving NNN.ps1 (script) and NNN.in (input)
//   FAKE_PS_MODE       throw:<message>  an error record on stderr, exit 1
//                      exit:<status>    exit silently with that status
//                      sleep:<seconds>  sleep, then exit 0
//                      print:<text>     print the text and a line end
//                      stderr:<text>    text on stderr, exit 0
//                      echo-stdin       copy standard input to standard output
//   FAKE_PS_MODE_WHEN  apply FAKE_PS_MODE only to scripts containing this text
//   FAKE_PS_SCREEN     what the screen-size query prints (default 1920x1080)
//   FAKE_PS_CAPTURE    WxH of the captured PNG (default: the screen size)
//   FAKE_PS_CAPTURE_DAMAGED  when set, the PNG is cut off halfway through its image data
//   FAKE_PS_POINTER    what the pointer query prints (default 640,360)
//   FAKE_PS_ACTIVE     the active window's title (default none)
//   FAKE_PS_WINDOWS    file of windows, front to back, one per line:
//                      <* or blank>\t<left>\t<top>\t<right>\t<bottom>\t<title>
//   FAKE_PS_FOCUS_STUCK  when set, focusing never changes the active window
#include <spng.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool decodeBase64(std::string_view text, std::string& bytes) {
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      int value = 0;
      if (c == '=' && i + 4 == text.size() && j >= 2) ++padding;
      else if ((value = base64Value(c)) < 0 || padding > 0) return false;
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    bytes += static_cast<char>(group >> 16 & 0xFF);
    if (padding < 2) bytes += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return true;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16LE to UTF-8; false for an odd length or a broken surrogate pair.
bool utf16ToUtf8(std::string_view bytes, std::string& text) {
  if (bytes.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return false;
      const char32_t low = static_cast<unsigned char>(bytes[i + 2]) | static_cast<unsigned char>(bytes[i + 3]) << 8;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
    appendUtf8(text, unit);
  }
  return true;
}

// PowerShell closes a single-quoted literal at any of ' ‘ ’ ‚ ‛, and reads two
// of them in a row as the second one.
bool quoteCharAt(std::string_view text, std::size_t pos, std::size_t& length) {
  if (pos < text.size() && text[pos] == '\'') return length = 1, true;
  if (pos + 2 < text.size() && text[pos] == '\xE2' && text[pos + 1] == '\x80' &&
      static_cast<unsigned char>(text[pos + 2]) >= 0x98 && static_cast<unsigned char>(text[pos + 2]) <= 0x9B)
    return length = 3, true;
  return false;
}

// The single-quoted literal that follows `marker` in the script, as
// PowerShell reads it; empty when there is none.
std::string literalAfter(std::string_view script, std::string_view marker) {
  std::size_t pos = script.find(marker);
  if (pos == std::string_view::npos) return "";
  pos += marker.size();
  std::size_t length = 0;
  if (!quoteCharAt(script, pos, length)) return "";
  pos += length;
  std::string value;
  while (pos < script.size()) {
    if (quoteCharAt(script, pos, length)) {
      std::size_t second = 0;
      if (!quoteCharAt(script, pos + length, second)) break;
      value.append(script.substr(pos + length, second));
      pos += length + second;
    } else {
      value += script[pos++];
    }
  }
  return value;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void print(std::string_view line) { std::cout << line << "\r\n"; }

int errorRecord(const std::string& message, const std::string& statement) {
  std::cout.flush();
  std::cerr << message << "\r\nAt line:1 char:1\r\n+ " << statement << "\r\n+ " << std::string(statement.size(), '~')
            << "\r\n    + CategoryInfo          : OperationStopped: (" << message
            << ":String) [], RuntimeException\r\n    + FullyQualifiedErrorId : " << message << "\r\n";
  return 1;
}

struct window {
  bool active = false;
  long left = 0, top = 0, right = 0, bottom = 0;
  std::string title;
};

std::vector<window> windows() {
  std::vector<window> list;
  std::ifstream file(env("FAKE_PS_WINDOWS"));
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    window w;
    std::string mark, number;
    std::getline(fields, mark, '\t');
    w.active = mark == "*";
    long* edges[] = {&w.left, &w.top, &w.right, &w.bottom};
    for (long* edge : edges) {
      std::getline(fields, number, '\t');
      *edge = std::strtol(number.c_str(), nullptr, 10);
    }
    std::getline(fields, w.title);
    list.push_back(w);
  }
  return list;
}

bool writePng(const std::string& path, int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<unsigned char>(y * 255 / std::max(1, height - 1));
      p[2] = 96;
    }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &header);
  int error = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  void* png = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  spng_ctx_free(ctx);
  if (!png) return false;
  // Cut inside the image data: the header still reads, the picture does not.
  if (!env("FAKE_PS_CAPTURE_DAMAGED").empty()) size /= 2;
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(png), static_cast<std::streamsize>(size));
  std::free(png);
  return true;
}

void record(const std::string& script, const std::string& input) {
  const std::string dir = env("FAKE_PS_LOG");
  if (dir.empty()) return;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".ps1") ++count;
  char name[16];
  std::snprintf(name, sizeof name, "%03d", count + 1);
  const std::filesystem::path base = std::filesystem::path(dir) / name;
  std::ofstream(base.string() + ".in", std::ios::binary) << input;
  std::ofstream(base.string() + ".ps1", std::ios::binary) << script;  // last: its presence means complete
}

// A mode asked for through FAKE_PS_MODE; -1 when none applies.
int runMode(const std::string& script, const std::string& input) {
  const std::string mode = env("FAKE_PS_MODE");
  const std::string when = env("FAKE_PS_MODE_WHEN");
  if (mode.empty() || (!when.empty() && script.find(when) == std::string::npos)) return -1;
  const std::size_t colon = mode.find(':');
  const std::string kind = mode.substr(0, colon);
  const std::string value = colon == std::string::npos ? "" : mode.substr(colon + 1);
  if (kind == "throw") return errorRecord(value, "throw \"" + value + "\"");
  if (kind == "exit") return std::atoi(value.c_str());
  if (kind == "sleep") {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(value.c_str())));
    return 0;
  }
  if (kind == "print") return print(value), 0;
  if (kind == "stderr") return std::cerr << value << "\r\n", 0;
  if (kind == "echo-stdin") return std::cout << input, 0;
  return -1;
}

int focus(const std::string& script) {
  const std::string part = lower(literalAfter(script, "$part = "));
  for (const window& w : windows()) {
    if (lower(w.title).find(part) == std::string::npos) continue;
    if (!env("FAKE_PS_FOCUS_STUCK").empty()) {
      const std::string message = "Windows did not bring the window forward (active: " + env("FAKE_PS_ACTIVE") + ")";
      return errorRecord(message, "throw \"Windows did not bring the window forward (active: $active)\"");
    }
    print(w.title);
    return 0;
  }
  print("");
  return 0;
}

int listWindows(const std::string& script) {
  const std::size_t first = script.find("Select-Object -First ");
  const long limit = first == std::string::npos ? 1000000 : std::strtol(script.c_str() + first + 21, nullptr, 10);
  long shown = 0;
  for (const window& w : windows()) {
    if (shown++ == limit) break;
    print(std::string(w.active ? "*" : " ") + " " + std::to_string(w.right - w.left) + "x" +
          std::to_string(w.bottom - w.top) + "+" + std::to_string(w.left) + "+" + std::to_string(w.top) + "  " +
          w.title);
  }
  return 0;
}

// Key codes that do not fit keybd_event's byte parameter fail as PowerShell's
// argument conversion would.
int pressKeys(const std::string& script) {
  for (std::size_t at = script.find("::keybd_event(0x"); at != std::string::npos;
       at = script.find("::keybd_event(0x", at + 1)) {
    const long code = std::strtol(script.c_str() + at + 16, nullptr, 16);
    if (code > 0xFF)
      return errorRecord("Cannot convert argument \"vk\", with value: \"" + std::to_string(code) +
                             "\", for \"keybd_event\" to type \"System.Byte\": \"Value was either too large or too "
                             "small for an unsigned byte.\"",
                         script.substr(at, script.find('\n', at) - at));
  }
  return 0;
}

int capture(const std::string& script) {
  const std::string screen = env("FAKE_PS_SCREEN", "1920x1080");
  const std::string size = env("FAKE_PS_CAPTURE", screen.c_str());
  const int width = std::atoi(size.c_str());
  const std::size_t x = size.find('x');
  const int height = x == std::string::npos ? 0 : std::atoi(size.c_str() + x + 1);
  const std::string path = literalAfter(script, "$bmp.Save(");
  if (width < 1 || height < 1 || !writePng(path, width, height))
    return errorRecord("Exception calling \"Save\" with \"2\" argument(s): \"A generic error occurred in GDI+.\"",
                       "$bmp.Save(...)");
  print(screen);
  return 0;
}

int answer(const std::string& script) {
  if (script.find("CopyFromScreen") != std::string::npos) return capture(script);
  if (script.find("public class TFocus") != std::string::npos) return focus(script);
  if (script.find("public class TWin") != std::string::npos) return listWindows(script);
  if (script.find("public class TFore") != std::string::npos) return print(env("FAKE_PS_ACTIVE")), 0;
  const bool screen = script.find("PrimaryScreen.Bounds") != std::string::npos;
  const bool pointer = script.find("Cursor]::Position") != std::string::npos;
  const std::string screenText = env("FAKE_PS_SCREEN", "1920x1080");
  const std::string pointerText = env("FAKE_PS_POINTER", "640,360");
  if (screen && pointer) return print(screenText + " cursor " + pointerText), 0;
  if (screen) return print(screenText), 0;
  if (pointer) return print(pointerText), 0;
  return pressKeys(script);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Input and output pass through byte for byte, as the program sent and expects them.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string utf16, script;
  if (args.size() != 4 || args[0] != "-NoProfile" || args[1] != "-NonInteractive" || args[2] != "-EncodedCommand" ||
      !decodeBase64(args[3], utf16) || !utf16ToUtf8(utf16, script)) {
    std::cerr << "fake powershell: unexpected command line\n";
    return 64;
  }
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  record(script, input);
  const int moded = runMode(script, input);
  if (moded >= 0) return moded;
  return answer(script);
}
