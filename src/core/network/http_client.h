#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/network/http_response.h"

class QNetworkAccessManager;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// Choices of one request beyond the client's defaults.
struct HttpRequestOptions {
  std::vector<std::pair<QByteArray, QByteArray>> headers{};
  // A body (declared or received) longer than this abandons the request; replaces the
  // client's default cap.
  std::optional<qint64> maxBodyBytes = std::nullopt;
  // Replaces the client's limit for this request.
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;
};

// The HTTP client that each repository (and the release check) owns: paths below one base URL, JSON
// bodies, an optional bearer token, one time limit per request from sending to the complete
// response and a cap on the body. Requests go out only over HTTPS, or plain HTTP to a loopback
// host. Redirects are not followed and no cookies are kept. A failed request is reported on a
// later turn of the event loop, never from inside the network stack, so whoever awaits it may
// destroy the client at once. Destroying the client ends its waiting requests with
// HttpTransportError.
class HttpClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(15);
  // Ample for every account-service answer; an answer beyond it is not one.
  static constexpr qint64 kDefaultMaxBodyBytes = 1024 * 1024;

  explicit HttpClient(QString baseUrl, std::chrono::milliseconds timeout = kDefaultTimeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET `path` (beginning "/api/v1/"); raises HttpTimeoutError or HttpTransportError when no
  // complete answer arrives, and HttpBodyTooLargeError (a format error) when the body exceeds
  // the cap. Any HTTP status is an answer.
  QCoro::Task<HttpResponse> get(QString path, std::optional<QString> accessToken = std::nullopt);

  // POST `path` with the JSON body and "Content-Type: application/json"; raises as get().
  QCoro::Task<HttpResponse> post(QString path, const nlohmann::ordered_json& body,
                                 std::optional<QString> accessToken = std::nullopt);

  // POST `path` without a body; raises as get().
  QCoro::Task<HttpResponse> post(QString path, std::optional<QString> accessToken);

  // DELETE `path`; raises as get().
  QCoro::Task<HttpResponse> deleteResource(QString path, std::optional<QString> accessToken);

  // GET any `path` below the base URL with extra headers and limits; raises as get().
  QCoro::Task<HttpResponse> fetch(QString path, HttpRequestOptions options);

  // Aborts requests in flight; they and every later request fail as transport errors.
  void close();

 private:
  QCoro::Task<HttpResponse> _send(QByteArray method, QString path,
                                  std::optional<QByteArray> jsonBody,
                                  std::optional<QString> accessToken,
                                  HttpRequestOptions options = {});

  QString _baseUrl;
  std::chrono::milliseconds _timeout;
  bool _closed = false;
  // Shared with every request in flight, which outlives the client when it is destroyed.
  std::shared_ptr<bool> _destroyed = std::make_shared<bool>(false);
  std::unique_ptr<QNetworkAccessManager> _manager;
};
