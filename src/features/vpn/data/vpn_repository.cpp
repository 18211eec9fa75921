/*
 * Asks the service for a VPN configuration with one authorised POST and turns the answer into an
 * IssuedConfig. Transport failures and refused statuses become exceptions with a message suited to
 * each case. Only a 403 passes on the service's own words, and only after refusalText() has
 * accepted them.
 */
#include "features/vpn/data/vpn_repository.h"

#include <qcoro/qcorotask.h>
#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include "core/errors/app_exception.h"
#include "core/errors/format_exception.h"
#include "core/network/json_text.h"
#include "core/network/request_failure.h"
#include "features/vpn/domain/issued_config.h"

namespace {

constexpr char kIssuePath[] = "/api/v1/config/issue";
// Counted in UTF-16 units: a reason of 300 is shown, one of 301 gives way to the fixed text.
constexpr qsizetype kMaximumRefusalLength = 300;

// The service's own reason for a refused issue, read from the bytes as UTF-8 whatever charset
// the answer declares; an unusable body gives the fixed text.
QString refusalText(const QByteArray& bytes) {
  const QString fallback = QStringLiteral("连接被拒绝，请检查套餐设备数量或账号状态。");
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);
  // Asked only after the conversion to QString, since that is when the bytes are decoded and
  // errors are recorded.
  if (decoder.hasError()) return fallback;
  nlohmann::json decoded;
  try {
    decoded = parseJsonText(text);
  } catch (const FormatException&) {
    return fallback;
  }
  if (!decoded.is_object()) return fallback;
  const auto message = decoded.find("message");
  if (message == decoded.end() || !message->is_string()) return fallback;
  const QString refusal = QString::fromStdString(message->get_ref<const std::string&>());
  if (refusal.isEmpty() || refusal.size() > kMaximumRefusalLength) return fallback;
  return refusal;
}

}  // namespace

VpnRepository::VpnRepository(QString baseUrl, std::chrono::milliseconds requestTimeout)
    : _client(std::make_unique<HttpClient>(std::move(baseUrl), requestTimeout)) {}

VpnRepository::~VpnRepository() = default;

// The arguments are taken by value because the coroutine still needs them after the caller's own
// strings may be gone.
QCoro::Task<IssuedConfig> VpnRepository::issueConfig(QString accessToken, QString countryCode,
                                                     QString deviceId) {
  // Fails before any request is sent. As this is a coroutine, the exception reaches the caller
  // when the task is awaited.
  if (countryCode.isEmpty()) {
    throw AppException(AppExceptionType::unexpected, QStringLiteral("Missing VPN region."));
  }

  nlohmann::ordered_json body;
  body["device_id"] = deviceId.toStdString();
  body["country_code"] = countryCode.toStdString();
  HttpResponse response;
  try {
    response = co_await _client->post(kIssuePath, body, accessToken);
  } catch (...) {
    throw requestFailure({.timedOut = QStringLiteral("Timed out issuing VPN config."),
                          .failed = QStringLiteral("Failed to reach the VPN service.")});
  }

  // Both special statuses must be tested before the general range check, which would otherwise
  // give them the plain HTTP message.
  if (response.statusCode == 402) {
    throw AppException(AppExceptionType::unexpected,
                       QStringLiteral("Your subscription is not active. Please renew to connect."));
  }
  if (response.statusCode == 403) {
    throw AppException(AppExceptionType::api, refusalText(response.bodyBytes), {.statusCode = 403});
  }
  // Any 2xx status goes on to parsing, so an empty 204 answer is treated as a body that must hold
  // JSON.
  if (response.statusCode < 200 || response.statusCode >= 300) {
    throw AppException(
        AppExceptionType::unexpected,
        QStringLiteral("Failed to issue VPN config (HTTP %1).").arg(response.statusCode));
  }
  const nlohmann::json decoded = parseJsonText(response.body);
  // Anything but an object is an error of the wrong type, raised by the JSON library itself.
  static_cast<void>(decoded.get_ref<const nlohmann::json::object_t&>());
  co_return IssuedConfig::fromJson(decoded);
}
