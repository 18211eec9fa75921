#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "engine/platform/curl_owners_linux.h"
#include "engine/readiness/readiness_checks.h"

namespace yunfan {
namespace {

constexpr char kUserAgent[] = "YunfanExitProbe";
constexpr long kPhaseTimeoutMs = 3000;
// Connect (through the proxy's CONNECT and TLS), send and receive each get one phase.
constexpr long kTotalTimeoutMs = 3 * kPhaseTimeoutMs;
// The system's CA store is rebuilt at most this often, so updates to it are seen within the hour.
constexpr long kCaStoreLifetimeSeconds = 3600;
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

// Building the CA store from the bundle costs tens of milliseconds; libcurl keeps the store with
// the handle it built it for, so one handle is kept between probes. A probe that finds it in use
// (the service's health check beside a connect) makes one of its own.
class ProbeHandles {
 public:
  static ProbeHandles& Instance() {
    static ProbeHandles instance;
    return instance;
  }

  UniqueCurl Take() {
    {
      std::lock_guard lock(mutex_);
      if (spare_) return std::move(spare_);
    }
    return UniqueCurl(curl_easy_init());
  }

  void Give(UniqueCurl handle) {
    std::lock_guard lock(mutex_);
    if (!spare_) spare_ = std::move(handle);
  }

 private:
  ProbeHandles() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  std::mutex mutex_;
  UniqueCurl spare_;
};

// Hands the handle back when the probe is over, whichever way it ends.
class BorrowedHandle {
 public:
  BorrowedHandle() : handle_(ProbeHandles::Instance().Take()) {}
  ~BorrowedHandle() {
    if (handle_) ProbeHandles::Instance().Give(std::move(handle_));
  }
  BorrowedHandle(const BorrowedHandle&) = delete;
  BorrowedHandle& operator=(const BorrowedHandle&) = delete;

  CURL* get() const { return handle_.get(); }

 private:
  UniqueCurl handle_;
};

}  // namespace

bool ProbeExit(const ProbeSettings& settings, std::uint32_t port,
               const std::function<bool()>& kernel_alive, std::uint32_t* status) {
  const BorrowedHandle curl;
  if (!curl.get()) {
    *status = kOtherTransportErrorBase + CURLE_OUT_OF_MEMORY;
    return false;
  }
  const std::string url = "https://" + settings.host + "/generate_204";
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  CURL* handle = curl.get();
  // Nothing of an earlier probe's options carries over; its CA store does.
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Every probe proves the path anew: never through a connection an earlier probe opened.
  curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, kCaStoreLifetimeSeconds);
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
  // The system's CAs come from its bundle alone: libcurl keeps a store between probes only when
  // it was built from one file, and the hashed folder holds the same certificates.
  curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  if (!settings.extra_ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, settings.extra_ca_file.c_str());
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
