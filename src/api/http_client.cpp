#include "api/http_client.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "api/curl_handles.h"
#include "build_config.h"
#include "platform/env.h"
#include "util/strings.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// How long body bytes may wait to be read together with the ones after them.
constexpr auto gatherTime = 1ms;

// A multi handle keeps the connection cache, so requests that run one after
// another on the same slot reuse their connections. Concurrent requests each
// take a slot of their own.
struct transferSlot {
  curl::multiHandle multi{curl_multi_init()};
  curl::easyHandle easy{curl_easy_init()};
};

class slotPool {
 public:
  slotPool() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  std::unique_ptr<transferSlot> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto slot = std::move(idle_.back());
        idle_.pop_back();
        return slot;
      }
    }
    auto slot = std::make_unique<transferSlot>();
    if (!slot->multi || !slot->easy) return nullptr;
    return slot;
  }

  void give(std::unique_ptr<transferSlot> slot) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < maxIdle) idle_.push_back(std::move(slot));
  }

 private:
  static constexpr std::size_t maxIdle = 4;
  std::mutex mutex_;
  std::vector<std::unique_ptr<transferSlot>> idle_;
};

slotPool& pool() {
  static slotPool shared;
  return shared;
}

// Returns the slot to the pool however the request ends.
struct slotLease {
  std::unique_ptr<transferSlot> slot;
  ~slotLease() {
    if (slot) pool().give(std::move(slot));
  }
};

// What the callbacks of one transfer share with the loop that drives it.
struct transfer {
  CURL* easy;
  const cancelContext& context;
  httpResponseSink& sink;
  bool statusReported = false;
  bool requestSent = false;  // a connection was made and the request went out
  bool sinkStopped = false;
  bool bodyArrived = false;  // since the last look at the sockets
  // An exception of the sink (out of memory) must not unwind through
  // libcurl: it is held here and thrown again once the transfer is over.
  std::exception_ptr thrown = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};

  // One "Name: value" line of the answer being read; the status line and
  // the headers of an interim answer are not passed on.
  void passHeader(std::string_view line) {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    const std::size_t colon = line.find(':');
    if (code < 200 || colon == std::string_view::npos || line.starts_with("HTTP/")) return;
    sink.header(trimSpace(line.substr(0, colon)), trimSpace(line.substr(colon + 1)));
  }

  void reportStatus() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return;  // an interim answer; the final one follows
    statusReported = true;
    const char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    sink.status(static_cast<int>(code), type ? type : "");
  }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) try {
  auto& t = *static_cast<transfer*>(user);
  const std::size_t bytes = size * count;
  const bool blankLine = (bytes == 2 && data[0] == '\r') || (bytes == 1 && data[0] == '\n');
  if (blankLine && !t.statusReported) t.reportStatus();
  if (!blankLine && !t.statusReported) t.passHeader(std::string_view(data, bytes));
  return bytes;
} catch (...) {
  static_cast<transfer*>(user)->thrown = std::current_exception();
  return 0;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) try {
  auto& t = *static_cast<transfer*>(user);
  const std::size_t bytes = size * count;
  if (!t.statusReported) t.reportStatus();
  if (t.context.cancelled()) return CURL_WRITEFUNC_ERROR;
  t.bodyArrived = true;
  if (bytes > 0 && !t.sink.body(std::string_view(data, bytes))) {
    t.sinkStopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
} catch (...) {
  static_cast<transfer*>(user)->thrown = std::current_exception();
  return CURL_WRITEFUNC_ERROR;
}

int onRequestReady(void* user, char*, char*, int, int) {
  static_cast<transfer*>(user)->requestSent = true;
  return CURL_PREREQFUNC_OK;
}

// Whom to trust: the CA files the curl tool takes from the environment, and
// what a revocation check that cannot be made counts for.
void applyTrustSettings(CURL* easy) {
  std::string bundle = platform::getEnv("CURL_CA_BUNDLE");
  if (bundle.empty()) bundle = platform::getEnv("SSL_CERT_FILE");
  if (!bundle.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());  // libcurl copies strings
  const std::string directory = platform::getEnv("SSL_CERT_DIR");
  if (!directory.empty()) curl_easy_setopt(easy, CURLOPT_CAPATH, directory.c_str());
  // Schannel would otherwise refuse every certificate whose revocation
  // cannot be looked up, as those of private authorities often cannot; one
  // known to be revoked is still refused.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
}

bool configure(CURL* easy, const httpRequest& request, transfer& t, const curl::stringList& headers) {
  curl_easy_reset(easy);
  bool ok = true;
  const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_DEFAULT_PROTOCOL, "https");  // never plain HTTP by a guess
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, t.errorText);
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_USERAGENT, (std::string("tolvo/") + build::version).c_str());
  set(CURLOPT_TCP_KEEPALIVE, 1L);  // long quiet streams through NAT and proxies
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_PREREQFUNCTION, onRequestReady);
  set(CURLOPT_PREREQDATA, &t);
  if (request.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.data());  // not copied: the request outlives the transfer
  } else {
    set(CURLOPT_HTTPGET, 1L);
    if (request.method == "DELETE") set(CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  applyTrustSettings(easy);
  return ok;
}

// The kind of a failure libcurl reported.
netErrorKind kindOf(CURLcode code, bool requestSent) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    // No secure connection: the server's certificate was refused or the
    // handshake failed, before any request went out.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR: return netErrorKind::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return requestSent ? netErrorKind::timedOut : netErrorKind::cannotConnect;
    default: return netErrorKind::other;
  }
}

netError netFailure(const httpRequest& request, netErrorKind kind, std::string_view what) {
  const std::string shown = urlForMessages(request.url);
  std::string text = request.method + " " + shown + ": " + std::string(what);
  // The system's own words may quote the URL whole.
  if (shown != request.url)
    for (std::size_t at = text.find(request.url); at != std::string::npos; at = text.find(request.url, at))
      text.replace(at, request.url.size(), shown);
  return {kind, std::move(text), 0};
}

// Milliseconds to wait in one poll: until the deadline, and never so long
// that a missed wake-up could stall the loop.
int pollTimeout(const cancelContext& context) {
  constexpr auto longest = 1000ms;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(longest);
  if (const auto deadline = context.deadline()) {
    const auto left = *deadline - cancelContext::clock::now();
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(left, decltype(left)::zero())));
  }
  return static_cast<int>(wait.count());
}

}  // namespace

bool hasWebScheme(std::string_view url) {
  const std::string start = toLower(url.substr(0, 8));
  return start.starts_with("http://") || start.starts_with("https://");
}

std::string urlForMessages(std::string_view url) {
  const std::size_t end = std::min(url.find('?'), url.find('#'));
  std::string_view shown = url.substr(0, end);
  const std::size_t scheme = shown.find("://");
  const std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t pathStart = std::min(shown.find('/', hostStart), shown.size());
  const std::size_t at = shown.substr(0, pathStart).rfind('@');
  std::string out(shown.substr(0, hostStart));
  out += shown.substr(at == std::string_view::npos || at < hostStart ? hostStart : at + 1);
  return out;
}

std::optional<netError> httpSend(const cancelContext& context, const httpRequest& request, httpResponseSink& sink) {
  if (context.cancelled()) return cancellationError();
  if (!hasWebScheme(request.url))
    return netFailure(request, netErrorKind::other, "the URL does not begin with http:// or https://");
  slotLease lease{pool().take()};
  if (!lease.slot) return netFailure(request, netErrorKind::other, "could not start the HTTP client");
  CURL* easy = lease.slot->easy.get();
  CURLM* multi = lease.slot->multi.get();

  curl::stringList headers;
  bool ok = true;
  for (const std::string& header : request.headers) ok = ok && curl::append(headers, header.c_str());
  // libcurl would otherwise ask large bodies to wait for "100 Continue".
  ok = ok && curl::append(headers, "Expect:");
  transfer t{easy, context, sink};
  if (!ok || !configure(easy, request, t, headers)) {
    return netFailure(request, netErrorKind::other, "could not prepare the request");
  }

  const curl::attachment attached(multi, easy);
  if (!attached.ok()) return netFailure(request, netErrorKind::other, "could not start the request");
  // Cancellation from another task interrupts the poll below at once.
  const cancelHook wake = context.onCancel([multi] { curl_multi_wakeup(multi); });

  auto lastRead = cancelContext::clock::time_point();
  for (;;) {
    int running = 0;
    t.bodyArrived = false;
    const CURLMcode performed = curl_multi_perform(multi, &running);
    if (t.thrown) std::rethrow_exception(t.thrown);
    if (performed != CURLM_OK) return netFailure(request, netErrorKind::other, curl_multi_strerror(performed));
    if (context.cancelled()) return cancellationError();
    if (running == 0) break;
    if (context.expired()) {
      return t.requestSent ? netFailure(request, netErrorKind::timedOut, "no answer before the deadline")
                           : netFailure(request, netErrorKind::cannotConnect, "no connection before the deadline");
    }
    if (!sink.keepWaiting()) {
      t.sinkStopped = true;
      break;
    }
    if (t.bodyArrived) lastRead = cancelContext::clock::now();
    if (const CURLMcode code = curl_multi_poll(multi, nullptr, 0, pollTimeout(context), nullptr); code != CURLM_OK) {
      return netFailure(request, netErrorKind::other, curl_multi_strerror(code));
    }
    // A fast stream of small events would wake this task once per event.
    // Reading at most once per gathering time takes a burst in one go, for
    // a delay nobody sees; events further apart are read at once.
    if (const auto since = cancelContext::clock::now() - lastRead; since < gatherTime) {
      context.waitFor(gatherTime - since);
    }
  }

  CURLcode result = CURLE_OK;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  if (t.sinkStopped) return netFailure(request, netErrorKind::other, "the reader stopped");
  if (result != CURLE_OK) {
    const std::string_view what = t.errorText[0] != '\0' ? t.errorText : curl_easy_strerror(result);
    return netFailure(request, kindOf(result, t.requestSent), what);
  }
  if (!t.statusReported) t.reportStatus();
  return std::nullopt;
}

}  // namespace tolvo
