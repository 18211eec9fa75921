/*
 * Downloads a platform's release manifest and hands the body to readReleaseManifest, which checks
 * and parses it. The public function supplies a client if none was given, and the inner coroutine
 * makes the request under the size and time limits.
 */
#include "features/updates/data/release_manifest.h"

#include <qcoro/qcorotask.h>

#include "core/errors/format_exception.h"
#include "core/network/http_client.h"
#include "core/network/http_errors.h"
#include "features/updates/data/release_manifest_body.h"

namespace {

constexpr qint64 kMaxManifestBytes = 32768;
constexpr std::chrono::milliseconds kManifestTimeout = std::chrono::seconds(8);

// Holds the client by reference, so the caller must keep it alive until this task completes.
QCoro::Task<DesktopAppRelease> fetchRelease(HttpClient& client, QString downloadHost,
                                            ReleasePlatform platform) {
  HttpRequestOptions options;
  options.headers.emplace_back(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
  options.maxBodyBytes = kMaxManifestBytes;
  options.timeout = kManifestTimeout;
  HttpResponse response;
  try {
    response = co_await client.fetch(platform.manifestPath, std::move(options));
  } catch (const HttpBodyTooLargeError&) {
    // A body over the limit is reported just like a bad status.
    throw FormatException(QStringLiteral("Release manifest unavailable"));
  }
  if (response.statusCode != 200 || response.bodyBytes.size() > kMaxManifestBytes) {
    throw FormatException(QStringLiteral("Release manifest unavailable"));
  }
  co_return readReleaseManifest(response.bodyBytes, downloadHost, platform);
}

}  // namespace

QCoro::Task<DesktopAppRelease> fetchWindowsRelease(ReleaseHosts hosts, ReleasePlatform platform,
                                                   std::shared_ptr<HttpClient> client) {
  if (client == nullptr) client = std::make_shared<HttpClient>(hosts.webOrigin, kManifestTimeout);
  // Awaiting here keeps the shared client in this coroutine's frame until the fetch ends.
  co_return co_await fetchRelease(*client, hosts.downloadHost, std::move(platform));
}
