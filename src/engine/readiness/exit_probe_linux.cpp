#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "engine/platform/curl_owners_linux.h"
#include "engine/readiness/readiness_checks.h"

namespace yunfan {
namespace {

constexpr char kUserAgent[] = "YunfanExitProbe";
constexpr char kSystemCaDirectory[] = "/etc/ssl/certs";
constexpr long kPhaseTimeoutMs = 3000;
// Connect (through the proxy's CONNECT and TLS), send and receive each get one phase.
constexpr long kTotalTimeoutMs = 3 * kPhaseTimeoutMs;
// Transport errors without a counterpart in the Windows probe keep their own code above this.
constexpr std::uint32_t kOtherTransportErrorBase = 20000;

// The Windows probe's error numbers for the same failures, so details read alike everywhere.
std::uint32_t TransportStatus(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return 12002;  // ERROR_WINHTTP_TIMEOUT
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return 12007;  // ERROR_WINHTTP_NAME_NOT_RESOLVED
    case CURLE_COULDNT_CONNECT:
      return 12029;  // ERROR_WINHTTP_CANNOT_CONNECT
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PROXY:
      return 12030;  // ERROR_WINHTTP_CONNECTION_ERROR
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return 12175;  // ERROR_WINHTTP_SECURE_FAILURE
    default:
      return kOtherTransportErrorBase + static_cast<std::uint32_t>(code);
  }
}

std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

}  // namespace

bool ProbeExit(const ProbeSettings& settings, std::uint32_t port,
               const std::function<bool()>& kernel_alive, std::uint32_t* status) {
  static std::once_flag curl_initialised;
  std::call_once(curl_initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  const UniqueCurl curl(curl_easy_init());
  if (!curl) {
    *status = kOtherTransportErrorBase + CURLE_OUT_OF_MEMORY;
    return false;
  }
  const std::string url = "https://" + settings.host + "/generate_204";
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, 1L);
  // An empty no-proxy list, so no_proxy in the environment cannot route around the kernel.
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kPhaseTimeoutMs);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A redirect is an answer, not a path to follow; no credentials of any kind are ever sent.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.extra_ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, settings.extra_ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, kSystemCaDirectory);
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    *status = TransportStatus(result);
    return false;
  }
  long response_code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response_code);
  const bool alive = kernel_alive();
  if (!alive) {
    *status = kProbeStatusKernelExited;
  } else {
    *status = response_code == 204 ? kProbeStatusOk : kProbeStatusUnexpectedResponse;
  }
  return alive && response_code == 204;
}

}  // namespace yunfan
