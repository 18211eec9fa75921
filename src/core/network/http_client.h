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
  // A body (declared or received) longer than this abandons the request.
  std::optional<qint64> maxBodyBytes = std::nullopt;
  // Replaces the client's limit for this request.
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;
};

// The HTTP client that each repository (and the release check) owns: paths below one base URL, JSON
// bodies, an optional bearer token and one time limit per request from sending to the complete
// response. Requests go out only over HTTPS, or plain HTTP to a loopback host. Redirects are
// not followed and no cookies are kept. Every request must finish before the client is
// destroyed.
class HttpClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(15);

  explicit HttpClient(QString baseUrl, std::chrono::milliseconds timeout = kDefaultTimeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET `path` (beginning "/api/v1/"); raises HttpTimeoutError or HttpTransportError when no
  // complete answer arrives. Any HTTP status is an answer.
  QCoro::Task<HttpResponse> get(QString path, std::optional<QString> accessToken = std::nullopt);

  // POST `path` with the JSON body and "Content-Type: application/json"; raises as get().
  QCoro::Task<HttpResponse> post(QString path, const nlohmann::ordered_json& body,
                                 std::optional<QString> accessToken = std::nullopt);

  // POST `path` without a body; raises as get().
  QCoro::Task<HttpResponse> post(QString path, std::optional<QString> accessToken);

  // DELETE `path`; raises as get().
  QCoro::Task<HttpResponse> deleteResource(QString path, std::optional<QString> accessToken);

  // GET any `path` below the base URL with extra headers; raises as get(), and
  // HttpBodyTooLargeError when the body exceeds the options' limit.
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
  std::unique_ptr<QNetworkAccessManager> _manager;
};
