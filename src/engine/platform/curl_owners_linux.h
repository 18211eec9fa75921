#pragma once

// Owners for the libcurl handles the engine holds, one alias per kind, as handles_win.h has them
// for Win32: each is cleaned up exactly once with the call libcurl asks for.

#include <curl/curl.h>

#include <memory>

namespace yunfan {

struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlShareCleanup {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

using UniqueCurl = std::unique_ptr<CURL, CurlEasyCleanup>;
using UniqueCurlShare = std::unique_ptr<CURLSH, CurlShareCleanup>;

}  // namespace yunfan
