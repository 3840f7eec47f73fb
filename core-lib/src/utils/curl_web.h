// What every plain web GET of the service sets on a libcurl handle: the process-wide set-up,
// owning handles, and the options that keep a request to http(s) and off signals. Included only
// by the files that talk to libcurl.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace tavrin::utils {

// libcurl's global set-up; runs once, before the first handle of the process.
void curl_global_once();

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// A GET of `url` following up to ten redirects, http and https only (also after a redirect, so
// a request never reads a local file or another scheme), connecting within `connect_timeout`,
// without signals, with libcurl's own message written to `error_buffer` (CURL_ERROR_SIZE bytes).
// `url` must outlive the transfer.
void set_web_get_options(CURL* curl, const std::string& url, std::chrono::milliseconds connect_timeout,
                         char* error_buffer);

}  // namespace tavrin::utils
