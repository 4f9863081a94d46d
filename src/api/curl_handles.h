#pragma once
// Owners of libcurl handles, so every path out of a request releases them.
#include <memory>

#include <curl/curl.h>

namespace tolvo::curl {

struct easyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct multiCleanup {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct listCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using easyHandle = std::unique_ptr<CURL, easyCleanup>;
using multiHandle = std::unique_ptr<CURLM, multiCleanup>;
using stringList = std::unique_ptr<curl_slist, listCleanup>;

// Appends a copy of `text` to `list` (libcurl copies it).
inline bool append(stringList& list, const char* text) {
  curl_slist* grown = curl_slist_append(list.get(), text);
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

// An easy handle attached to a multi handle for the length of one transfer.
class attachment {
 public:
  attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy), code_(curl_multi_add_handle(multi, easy)) {}
  ~attachment() {
    if (code_ == CURLM_OK) curl_multi_remove_handle(multi_, easy_);
  }
  attachment(const attachment&) = delete;
  attachment& operator=(const attachment&) = delete;
  bool ok() const { return code_ == CURLM_OK; }

 private:
  CURLM* multi_;
  CURL* easy_;
  CURLMcode code_;
};

}  // namespace tolvo::curl
