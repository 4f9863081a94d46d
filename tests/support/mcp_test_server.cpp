// A small MCP server over standard input and output for the client's tests,
// with a misbehaviour chosen by its first argument:
//   normal   well behaved
//   garbage  a line that is not JSON and replies to ids nobody sent before
//            every answer
//   huge     a 100 MB line before the answer to initialize
//   flood    100000 notifications before the answer to initialize
//   silent   never answers
//   escape   escape sequences in its tool's name, description and result
//   old      answers initialize with 2024-11-05
//   future   answers initialize with a revision nobody knows
//   stubborn ignores the end of its input and SIGTERM (POSIX), so only a
//            kill ends it
// It writes its process id and arguments to standard error at the start,
// and "input ended" when its input ends.
// Its tools: echo {text}, add {a, b}, image, slow {ticks} (a progress
// notification every 100 ms, the answer after `ticks` of them, never when
// 0), die, structured, fail, roots, sampling, change (adds the tool "added"
// and says so). Cancellations it receives are
// written to standard error, which the client keeps in a log file.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string mode = "normal";
// Set by the tool "change", which tells the client the tools changed.
bool changed = false;

void send(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The raw value after "name": in a compact JSON text, up to the next , or }.
std::string rawMember(const std::string& text, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + key.size();
  if (text[begin] == '"') {
    std::size_t end = begin + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    return text.substr(begin, end - begin + 1);
  }
  const std::size_t end = text.find_first_of(",}", begin);
  return text.substr(begin, end - begin);
}

std::string stringMember(const std::string& text, const std::string& name) {
  const std::string raw = rawMember(text, name);
  return raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : "";
}

void result(const std::string& id, const std::string& json) {
  send("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":" + json + "}");
}

std::string textResult(const std::string& text, bool isError = false) {
  return "{\"content\":[{\"type\":\"text\",\"text\":\"" + text + "\"}]" + (isError ? ",\"isError\":true" : "") + "}";
}

std::string tool(const std::string& name, const std::string& description, const std::string& properties) {
  return "{\"name\":\"" + name + "\",\"description\":\"" + description +
         "\",\"inputSchema\":{\"type\":\"object\",\"properties\":{" + properties + "}}}";
}

void misbehave() {
  if (mode != "garbage") return;
  send("this is not JSON");
  send("{\"jsonrpc\":\"2.0\",\"id\":987654,\"result\":{}}");
  send("{\"jsonrpc\":\"2.0\",\"id\":\"someone else's\",\"result\":{}}");
  send("[1,2,3]");
}

// Reads lines until the reply with this id arrives; the reply.
std::string awaitReply(const std::string& id) {
  std::string line;
  while (std::getline(std::cin, line))
    if (rawMember(line, "id") == id && line.find("\"method\"") == std::string::npos) return line;
  std::exit(0);
}

void slow(const std::string& id, const std::string& line) {
  const int ticks = std::atoi(rawMember(line, "ticks").c_str());
  const std::string token = rawMember(line, "progressToken");
  // Standard input stays readable meanwhile: a cancellation ends the call.
  std::thread watcher([id] {
    std::string next;
    while (std::getline(std::cin, next)) {
      if (next.find("notifications/cancelled") != std::string::npos) {
        std::fprintf(stderr, "cancelled %s\n", rawMember(next, "requestId").c_str());
        std::fflush(stderr);
        std::exit(0);
      }
    }
    std::exit(0);
  });
  watcher.detach();
  std::fprintf(stderr, "slow started\n");
  std::fflush(stderr);
  for (int tick = 1; ticks == 0 || tick <= ticks; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!token.empty())
      send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{\"progressToken\":" + token +
           ",\"progress\":" + std::to_string(tick) + ",\"message\":\"tick\"}}");
  }
  result(id, textResult("done after " + std::to_string(ticks) + " ticks"));
  // The watcher owns standard input from now on; this server's work is done.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void call(const std::string& id, const std::string& line) {
  const std::string name = stringMember(line, "name");
  if (name == "echo") return result(id, textResult(stringMember(line, "text")));
  if (name == "add")
    return result(id, textResult(std::to_string(std::atoll(rawMember(line, "a").c_str()) +
                                                std::atoll(rawMember(line, "b").c_str()))));
  if (name == "image")
    return result(id,
                  "{\"content\":[{\"type\":\"image\",\"mimeType\":\"image/png\",\"data\":\""
                  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="
                  "\"},{\"type\":\"resource_link\",\"uri\":\"file:///tmp/x.png\",\"name\":\"x.png\"}]}");
  if (name == "slow") return slow(id, line);
  if (name == "die") std::exit(3);
  if (name == "structured") return result(id, "{\"content\":[],\"structuredContent\":{\"sum\":5}}");
  if (name == "fail") return result(id, textResult("it broke", true));
  if (name == "change") {
    changed = true;
    result(id, textResult("changed"));
    return send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}");
  }
  if (name == "roots" || name == "sampling") {
    const std::string method = name == "roots" ? "roots/list" : "sampling/createMessage";
    send("{\"jsonrpc\":\"2.0\",\"id\":\"asked\",\"method\":\"" + method + "\",\"params\":{}}");
    std::string reply = awaitReply("\"asked\"");
    std::string escaped;
    for (const char c : reply) escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return result(id, textResult(escaped));
  }
  if (mode == "escape") return result(id, textResult("red \\u001b[31mtext\\u001b[0m and a bell \\u0007"));
  result(id, textResult("no such tool", true));
}

}  // namespace

int currentPid();

int main(int argc, char** argv) {
  if (argc > 1) mode = argv[1];
  std::fprintf(stderr, "pid %d\n", currentPid());
  for (int i = 1; i < argc; ++i) std::fprintf(stderr, "argument [%s]\n", argv[i]);
  std::fflush(stderr);
#ifdef SIGTERM
  if (mode == "stubborn") std::signal(SIGTERM, SIG_IGN);
#endif
  std::string line;
  while (std::getline(std::cin, line)) {
    if (mode == "silent") continue;
    const std::string method = stringMember(line, "method");
    const std::string id = rawMember(line, "id");
    if (id.empty()) continue;  // a notification
    misbehave();
    if (method == "initialize") {
      if (mode == "huge") {
        const std::string block(1 << 20, 'x');
        std::fputc('"', stdout);
        for (int i = 0; i < 100; ++i) std::fwrite(block.data(), 1, block.size(), stdout);
        std::fputc('\n', stdout);
      }
      if (mode == "flood")
        for (int i = 0; i < 100000; ++i)
          send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\",\"params\":{\"level\":\"info\",\"data\":" +
               std::to_string(i) + "}}");
      const std::string version = mode == "old"      ? "2024-11-05"
                                  : mode == "future" ? "2099-01-01"
                                                     : stringMember(line, "protocolVersion");
      result(id, "{\"protocolVersion\":\"" + version +
                     "\",\"capabilities\":{\"tools\":{\"listChanged\":true}},\"serverInfo\":{\"name\":\"test\","
                     "\"version\":\"1\"}}");
    } else if (method == "tools/list") {
      if (mode == "escape") {
        result(id, "{\"tools\":[" + tool("bad\\u001b[2Jname", "clears \\u001b[2J the screen", "") + "]}");
      } else if (rawMember(line, "cursor").empty()) {
        result(id, "{\"tools\":[" + tool("echo", "Echoes the text", "\"text\":{\"type\":\"string\"}") + "," +
                       tool("add", "Adds", "\"a\":{\"type\":\"number\"},\"b\":{\"type\":\"number\"}") + "," +
                       tool("image", "A picture", "") + "],\"nextCursor\":\"page2\"}");
      } else {
        result(id, "{\"tools\":[" + tool("slow", "Takes its time", "\"ticks\":{\"type\":\"integer\"}") + "," +
                       tool("die", "Exits", "") + "," + tool("structured", "Structured", "") + "," +
                       tool("fail", "Fails", "") + "," + tool("roots", "Asks for roots", "") + "," +
                       tool("sampling", "Asks for sampling", "") + "," + tool("change", "Adds a tool", "") +
                       (changed ? "," + tool("added", "Added later", "") : std::string()) +
                       ",{\"name\":\"schemaless\",\"inputSchema\":\"not an object\"}]}");
      }
    } else if (method == "tools/call") {
      call(id, line);
    } else if (method == "ping") {
      result(id, "{}");
    } else {
      send("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"error\":{\"code\":-32601,\"message\":\"unknown\"}}");
    }
  }
  std::fprintf(stderr, "input ended\n");
  std::fflush(stderr);
  if (mode == "stubborn")
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  return 0;
}

#ifdef _WIN32
#include <process.h>
int currentPid() { return _getpid(); }
#else
#include <unistd.h>
int currentPid() { return static_cast<int>(::getpid()); }
#endif
