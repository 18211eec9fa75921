// First, for the Windows headers in the order they need.
#include "engine/platform/handles_win.h"

#include <winhttp.h>

#include <string>

#include "engine/readiness/readiness_checks.h"

namespace yunfan {
namespace {

constexpr wchar_t kUserAgent[] = L"YunfanExitProbe";
constexpr int kPhaseTimeoutMs = 3000;
constexpr INTERNET_PORT kHttpsPort = 443;
constexpr DWORD kNoContent = 204;

// A redirect is an answer, not a path to follow; cookies would carry state between probes.
constexpr DWORD kDisabledFeatures = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
// "High": the probe never answers an authentication challenge with the user's credentials, not
// even for a proxy or host that claims to be on the intranet.
constexpr DWORD kAutoLogonPolicy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;

DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = ::GetLastError();
  return error != 0 ? error : fallback;
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
  return wide;
}

// Connects, sends the request and reads the status code through the session; the error of the
// failing call otherwise.
bool RequestStatusCode(HINTERNET session, const std::wstring& host, DWORD* status_code,
                       DWORD* error) {
  const UniqueInternetHandle connection(::WinHttpConnect(session, host.c_str(), kHttpsPort, 0));
  if (!connection) {
    *error = LastErrorOr(ERROR_INVALID_PARAMETER);
    return false;
  }
  const UniqueInternetHandle request(
      ::WinHttpOpenRequest(connection.get(), L"GET", L"/generate_204", nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  DWORD disabled = kDisabledFeatures;
  DWORD policy = kAutoLogonPolicy;
  DWORD size = sizeof(*status_code);
  if (!request ||
      !::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled,
                          sizeof(disabled)) ||
      !::WinHttpSetOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &policy,
                          sizeof(policy)) ||
      !::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr) ||
      !::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, status_code, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    *error = LastErrorOr(ERROR_WINHTTP_INTERNAL_ERROR);
    return false;
  }
  return true;
}

}  // namespace

// The extra CA file of the settings is not used here: WinHTTP trusts only the system's store.
bool ProbeExit(const ProbeSettings& settings, std::uint32_t port,
               const std::function<bool()>& kernel_alive, std::uint32_t* status) {
  const std::wstring proxy = L"127.0.0.1:" + std::to_wstring(port);
  const UniqueInternetHandle session(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                                   proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    *status = LastErrorOr(ERROR_WINHTTP_INTERNAL_ERROR);
    return false;
  }
  // Without these bounds resolving would wait forever and the other phases up to a minute.
  if (!::WinHttpSetTimeouts(session.get(), kPhaseTimeoutMs, kPhaseTimeoutMs, kPhaseTimeoutMs,
                            kPhaseTimeoutMs)) {
    *status = LastErrorOr(ERROR_WINHTTP_INTERNAL_ERROR);
    return false;
  }
  DWORD status_code = 0;
  DWORD error = 0;
  if (!RequestStatusCode(session.get(), Widen(settings.host), &status_code, &error)) {
    *status = error;
    return false;
  }
  const bool alive = kernel_alive();
  if (!alive) {
    *status = kProbeStatusKernelExited;
  } else {
    *status = status_code == kNoContent ? kProbeStatusOk : kProbeStatusUnexpectedResponse;
  }
  return alive && status_code == kNoContent;
}

}  // namespace yunfan
