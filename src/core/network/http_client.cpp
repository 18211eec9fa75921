#include "core/network/http_client.h"

#include <qcoro/qcorotask.h>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "core/network/http_errors.h"
#include "core/utils/event_loop_waits.h"

namespace {

// Bearer tokens must never travel in the clear, so plain HTTP is only for a service on this
// machine (development and tests).
bool mayConnect(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  if (url.scheme() != QLatin1String("http")) return false;
  if (url.host() == QLatin1String("localhost")) return true;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

// Errors below 200 are connection, proxy and TLS failures; the rest describe an HTTP answer
// that did arrive (Qt maps error statuses to error codes too).
bool isTransportFailure(QNetworkReply::NetworkError error) {
  return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
         error == QNetworkReply::ProtocolFailure || error == QNetworkReply::UnknownNetworkError;
}

// The body's text by its declared charset; without one, or with one Qt cannot decode, UTF-8.
QString decodeBody(const QByteArray& bytes, const QByteArray& contentType) {
  for (const QByteArray& parameter : contentType.split(';')) {
    const int equals = parameter.indexOf('=');
    if (equals < 0) continue;
    if (parameter.left(equals).trimmed().toLower() != "charset") continue;
    QByteArray charset = parameter.mid(equals + 1).trimmed();
    if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
      charset = charset.mid(1, charset.size() - 2);
    }
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) return decoder.decode(bytes);
  }
  return QString::fromUtf8(bytes);
}

}  // namespace

HttpClient::HttpClient(QString baseUrl, std::chrono::milliseconds timeout)
    : _baseUrl(std::move(baseUrl)),
      _timeout(timeout),
      _manager(std::make_unique<QNetworkAccessManager>()) {}

HttpClient::~HttpClient() {
  *_destroyed = true;
  // Wakes every waiting request before the manager takes its reply away; each then fails on a
  // later turn of the event loop.
  for (QNetworkReply* reply : _manager->findChildren<QNetworkReply*>()) reply->abort();
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, std::optional<QString> accessToken) {
  return _send("GET", std::move(path), std::nullopt, std::move(accessToken));
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, const nlohmann::ordered_json& body,
                                           std::optional<QString> accessToken) {
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return _send("POST", std::move(path), QByteArray::fromStdString(text), std::move(accessToken));
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, std::optional<QString> accessToken) {
  return _send("POST", std::move(path), std::nullopt, std::move(accessToken));
}

QCoro::Task<HttpResponse> HttpClient::deleteResource(QString path,
                                                     std::optional<QString> accessToken) {
  return _send("DELETE", std::move(path), std::nullopt, std::move(accessToken));
}

QCoro::Task<HttpResponse> HttpClient::fetch(QString path, HttpRequestOptions options) {
  return _send("GET", std::move(path), std::nullopt, std::nullopt, std::move(options));
}

void HttpClient::close() {
  _closed = true;
  for (QNetworkReply* reply : _manager->findChildren<QNetworkReply*>()) reply->abort();
}

QCoro::Task<HttpResponse> HttpClient::_send(QByteArray method, QString path,
                                            std::optional<QByteArray> jsonBody,
                                            std::optional<QString> accessToken,
                                            HttpRequestOptions options) {
  if (_closed) throw HttpTransportError(QStringLiteral("the HTTP client is closed"));
  const QUrl url(_baseUrl + path);
  if (!mayConnect(url)) {
    throw HttpTransportError(QStringLiteral("refusing to send a request to ") +
                             url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
  }

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  if (jsonBody) request.setRawHeader("Content-Type", "application/json");
  if (accessToken) request.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());
  for (const auto& [name, value] : options.headers) request.setRawHeader(name, value);

  // Every request goes out as a custom verb: for a body-less POST Qt would otherwise add a form
  // Content-Type. Such a POST still states its empty length, which some servers require.
  if (!jsonBody && method == "POST") request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
  // The manager deletes its replies with itself, so the request holds the reply weakly.
  const QPointer<QNetworkReply> reply(jsonBody
                                          ? _manager->sendCustomRequest(request, method, *jsonBody)
                                          : _manager->sendCustomRequest(request, method));
  const auto release = qScopeGuard([reply] {
    if (reply) reply->deleteLater();
  });
  const std::shared_ptr<bool> destroyed = _destroyed;

  // One limit from sending to the complete response; a stalled or trickling answer alike.
  const int limitMs = static_cast<int>(options.timeout.value_or(_timeout).count());
  auto timedOut = std::make_shared<bool>(false);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, [timedOut, reply] {
    *timedOut = true;
    if (reply) reply->abort();
  });
  deadline.start(limitMs);

  // An oversized body is abandoned as it arrives rather than held whole in memory.
  auto tooLarge = std::make_shared<bool>(false);
  const qint64 limitBytes = options.maxBodyBytes.value_or(kDefaultMaxBodyBytes);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [tooLarge, limitBytes, reply](qint64 received, qint64 total) {
                     if (received <= limitBytes && total <= limitBytes) return;
                     *tooLarge = true;
                     if (reply) reply->abort();
                   });
  co_await untilFinished(reply.data());
  deadline.stop();
  // A time-out, a refusal, close() and destruction all end the reply inside its abort(); the
  // caller may drop this client (and the reply with it) as soon as it hears of the failure, so
  // it hears on the next turn of the event loop, once abort() has returned.
  co_await sleepFor(std::chrono::milliseconds(0));

  if (*destroyed) throw HttpTransportError(QStringLiteral("the HTTP client was destroyed"));
  if (*timedOut) throw HttpTimeoutError(limitMs);
  if (*tooLarge) throw HttpBodyTooLargeError(limitBytes);
  if (!reply) throw HttpTransportError(QStringLiteral("the request was abandoned"));
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (isTransportFailure(reply->error()) || !status.isValid()) {
    throw HttpTransportError(reply->errorString());
  }
  const QByteArray bytes = reply->readAll();
  co_return HttpResponse{status.toInt(), decodeBody(bytes, reply->rawHeader("Content-Type")),
                         bytes};
}
