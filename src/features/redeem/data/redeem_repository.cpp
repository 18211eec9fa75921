/*
 * Sends the two redeem requests and turns the answers into RedeemResult values. Both public
 * operations only choose a path, a body and a wording for the action, then hand over to _post,
 * where the request, the decoding and the mapping of failures take place.
 */
#include "features/redeem/data/redeem_repository.h"

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "core/network/api_envelope.h"
#include "core/network/request_failure.h"

RedeemRepository::RedeemRepository(QString baseUrl, std::chrono::milliseconds requestTimeout)
    : _client(std::make_unique<HttpClient>(std::move(baseUrl), requestTimeout)) {}

RedeemRepository::~RedeemRepository() = default;

QCoro::Task<RedeemResult> RedeemRepository::applyCode(QString accessToken, QString code) {
  nlohmann::ordered_json body;
  body["code"] = code.toStdString();
  return _post(QStringLiteral("/api/v1/redeem/apply"), std::move(body), std::move(accessToken),
               QStringLiteral("applying your code"));
}

QCoro::Task<RedeemResult> RedeemRepository::claimFreeWeek(QString accessToken) {
  // Posts an empty JSON object, since the access token alone says who claims.
  return _post(QStringLiteral("/api/v1/redeem/free-week"), nlohmann::ordered_json::object(),
               std::move(accessToken), QStringLiteral("claiming your free week"));
}

QCoro::Task<RedeemResult> RedeemRepository::_post(QString path, nlohmann::ordered_json body,
                                                  QString accessToken, QString action) {
  try {
    const HttpResponse response = co_await _client->post(path, body, accessToken);
    // Inside the try, so an answer that cannot be read takes the same route as a failed
    // connection.
    co_return RedeemResult::fromJson(ApiEnvelope::dataObject(
        ApiEnvelope::ensureSuccess(response.statusCode, response.body, action)));
  } catch (...) {
    // requestFailure is given only the texts, so it has to be called while the caught exception is
    // still current.
    throw requestFailure(
        {.timedOut = QStringLiteral("Timed out while ") + action + QLatin1Char('.'),
         .failed = QStringLiteral("Failed to reach the redeem service.")});
  }
}
