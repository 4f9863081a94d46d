#pragma once
// The process's one HTTP client. Connections are kept and reused across
// requests; there is no client-wide time limit: each request ends when the
// caller's context is cancelled or passes its deadline, within a fraction of
// a second even while it still waits for the first byte. TLS peers are
// verified (CA bundle from CURL_CA_BUNDLE or SSL_CERT_FILE, directory from
// SSL_CERT_DIR, as the curl tool does); proxies come from the usual
// environment variables (https_proxy, http_proxy, all_proxy, no_proxy).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/net_error.h"
#include "util/cancel.h"

namespace tolvo {

struct httpRequest {
  std::string method = "GET";  // "GET", "POST" or "DELETE"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"; the only headers besides the transport's own
  std::string body;                  // sent when the method is POST
};

// Receives a response on the caller's task while it arrives.
class httpResponseSink {
 public:
  virtual ~httpResponseSink() = default;
  // Each header of the final answer (not of an interim one), before status():
  // the name as sent, the value without the white space around it.
  virtual void header(std::string_view /*name*/, std::string_view /*value*/) {}
  // The status, once the headers are in and before any body byte, with the
  // Content-Type header's value (empty when there was none).
  virtual void status(int code, std::string_view contentType) = 0;
  // The next bytes of the body. Returning false ends the transfer; send()
  // then reports an error of kind other and the sink knows why.
  virtual bool body(std::string_view bytes) = 0;
  // Asked while the transfer waits for bytes, at least once a second:
  // false ends it as body() does.
  virtual bool keepWaiting() { return true; }
};

// Whether `url` begins with "http://" or "https://" in any letter case. A
// URL without either is never sent: the transport would guess a scheme.
bool hasWebScheme(std::string_view url);

// The URL as error messages name it: scheme, host, port and path, without
// what may carry a secret (a user and password before the host, the query
// after "?", a fragment), since messages reach the model, the screen and
// the kept conversation.
std::string urlForMessages(std::string_view url);

// Sends `request` and streams the answer into `sink` until the body ends.
// Returns nothing on success; otherwise the transport failure in raw form
// (cancelled, cannotConnect, timedOut or other), naming the method and URL
// — friendlyNetError words it for the user. Safe to call from several tasks.
// An exception the sink throws (such as std::bad_alloc) ends the transfer
// and is thrown again from here, never through the transport.
std::optional<netError> httpSend(const cancelContext& context, const httpRequest& request, httpResponseSink& sink);

}  // namespace tolvo
