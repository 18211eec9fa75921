#pragma once

#include <memory>

#include "features/updates/data/release_hosts.h"
#include "features/updates/domain/desktop_app_release.h"

class HttpClient;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// Fetches and strictly validates the release manifest of `platform` (this program's own unless
// told: "/releases/windows/latest.json" on Windows) on the web origin of `hosts`
// (8-second limit, at most 32768 bytes, never from a cache). Raises FormatException "Release
// manifest unavailable" for a status other than 200 or an oversized body, "Invalid release
// JSON" for a body that is not a UTF-8 JSON object, or the manifest's own rejection; a time-out
// or transport failure raises HttpTimeoutError or HttpTransportError. `client`, when given,
// must be based at the web origin; otherwise one is made for this call and released after it.
QCoro::Task<DesktopAppRelease> fetchWindowsRelease(
    ReleaseHosts hosts = configuredReleaseHosts(),
    ReleasePlatform platform = ReleasePlatform::current(),
    std::shared_ptr<HttpClient> client = nullptr);
