#include "features/updates/data/release_manifest.h"

#include <qcoro/qcorotask.h>
#include <QStringDecoder>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/network/http_client.h"
#include "core/network/http_errors.h"
#include "core/network/json_text.h"

namespace {

constexpr char kManifestPath[] = "/releases/windows/latest.json";
constexpr qint64 kMaxManifestBytes = 32768;
constexpr std::chrono::milliseconds kManifestTimeout = std::chrono::seconds(8);

nlohmann::json manifestObject(const HttpResponse& response) {
  if (response.statusCode != 200 || response.bodyBytes.size() > kMaxManifestBytes) {
    throw FormatException(QStringLiteral("Release manifest unavailable"));
  }
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(response.bodyBytes);
  nlohmann::json decoded;
  try {
    if (utf8.hasError()) throw FormatException(QStringLiteral("Invalid UTF-8"));
    decoded = parseJsonText(text);
  } catch (const FormatException&) {
    throw FormatException(QStringLiteral("Invalid release JSON"));
  }
  if (!decoded.is_object()) throw FormatException(QStringLiteral("Invalid release JSON"));
  return decoded;
}

QCoro::Task<DesktopAppRelease> fetchRelease(
    HttpClient& client, std::function<DesktopAppRelease(const nlohmann::json&)> parser) {
  HttpRequestOptions options;
  options.headers.emplace_back(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
  options.maxBodyBytes = kMaxManifestBytes;
  options.timeout = kManifestTimeout;
  HttpResponse response;
  try {
    response = co_await client.fetch(QString::fromLatin1(kManifestPath), std::move(options));
  } catch (const HttpBodyTooLargeError&) {
    throw FormatException(QStringLiteral("Release manifest unavailable"));
  }
  co_return parser(manifestObject(response));
}

}  // namespace

QCoro::Task<DesktopAppRelease> fetchWindowsRelease(ReleaseHosts hosts,
                                                   std::shared_ptr<HttpClient> client) {
  if (client == nullptr) client = std::make_shared<HttpClient>(hosts.webOrigin, kManifestTimeout);
  const auto parser = [downloadHost = hosts.downloadHost](const nlohmann::json& json) {
    return DesktopAppRelease::fromJson(json, downloadHost);
  };
  co_return co_await fetchRelease(*client, parser);
}
