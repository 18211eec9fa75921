/*
 * Reads plans and orders from the billing service and creates new orders. Creating one is the only
 * operation with local state: a request id kept in the secure store for each user and plan,
 * written before the request and removed once an order has been read back. Reading one order and
 * listing them share _readOrders, which differs only in the path suffix.
 */
#include "features/subscriptions/data/subscription_repository.h"

#include <qcoro/qcorotask.h>
#include <QUuid>
#include <nlohmann/json.hpp>

#include "core/device/secure_store.h"
#include "core/device/secure_store_keys.h"
#include "core/network/api_envelope.h"
#include "core/network/request_failure.h"
#include "core/utils/uri_component.h"

namespace {

constexpr char kPlansPath[] = "/api/v1/plans";
constexpr char kOrdersPath[] = "/api/v1/orders";

QString orderRequestKey(const QString& userId, const QString& planId) {
  // Both parts are encoded so that the ':' between them stays the only one: user "a:b" with plan
  // "c" gives "a%3Ab:c", while user "a" with plan "b:c" gives "a:b%3Ac".
  return QString::fromLatin1(SecureStoreKeys::kOrderRequestPrefix) + encodeUriComponent(userId) +
         QLatin1Char(':') + encodeUriComponent(planId);
}

}  // namespace

SubscriptionRepository::SubscriptionRepository(QString baseUrl, std::shared_ptr<SecureStore> store,
                                               std::chrono::milliseconds requestTimeout)
    : _client(std::make_unique<HttpClient>(std::move(baseUrl), requestTimeout)),
      _store(std::move(store)) {}

SubscriptionRepository::~SubscriptionRepository() = default;

QCoro::Task<QList<SubscriptionPlan>> SubscriptionRepository::listPlans() {
  try {
    const HttpResponse response = co_await _client->get(kPlansPath);
    const nlohmann::json entries = ApiEnvelope::dataList(ApiEnvelope::ensureSuccess(
        response.statusCode, response.body, QStringLiteral("loading plans")));
    QList<SubscriptionPlan> plans;
    for (const nlohmann::json& entry : entries) {
      // Entries that are not objects are skipped; an object that fromJson rejects fails the whole
      // call.
      if (entry.is_object()) plans.append(SubscriptionPlan::fromJson(entry));
    }
    co_return plans;
  } catch (...) {
    throw requestFailure({.timedOut = QStringLiteral("Timed out loading plans."),
                          .failed = QStringLiteral("Failed to load plans.")});
  }
}

QCoro::Task<PaymentOrder> SubscriptionRepository::subscribeToPlan(QString accessToken,
                                                                  QString planId, QString userId) {
  const QString key = orderRequestKey(userId, planId);
  const std::optional<QString> stored = co_await _store->read(key);
  // An id left by an unfinished attempt is used again, so a retry carries the same request_id. An
  // empty stored value counts as none.
  QString requestId = stored.value_or(QString());
  if (requestId.isEmpty()) requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // Stored before the request goes out, so the id is still known if the application stops while
  // waiting for the answer.
  co_await _store->write(key, requestId);

  try {
    nlohmann::ordered_json body;
    body["plan_id"] = planId.toStdString();
    body["request_id"] = requestId.toStdString();
    const HttpResponse response = co_await _client->post(kOrdersPath, body, accessToken);
    const PaymentOrder order =
        PaymentOrder::fromJson(ApiEnvelope::dataObject(ApiEnvelope::ensureSuccess(
            response.statusCode, response.body, QStringLiteral("creating your order"))));
    // Reached only after the order was decoded. A time-out, a rejection or an unreadable answer
    // leaves the id in place for the next attempt; after success the next order gets a new one.
    co_await _store->remove(key);
    co_return order;
  } catch (...) {
    throw requestFailure({.timedOut = QStringLiteral("Timed out creating your order."),
                          .failed = QStringLiteral("Failed to reach the billing service.")});
  }
}

QCoro::Task<PaymentOrder> SubscriptionRepository::getOrder(QString accessToken, QString orderId) {
  const nlohmann::json decoded =
      co_await _readOrders(QLatin1Char('/') + encodeUriComponent(orderId), std::move(accessToken));
  co_return PaymentOrder::fromJson(ApiEnvelope::dataObject(decoded));
}

QCoro::Task<QList<PaymentOrder>> SubscriptionRepository::listOrders(QString accessToken) {
  // The empty suffix addresses the order collection itself.
  const nlohmann::json decoded = co_await _readOrders(QString(), std::move(accessToken));
  QList<PaymentOrder> orders;
  for (const nlohmann::json& entry : ApiEnvelope::dataList(decoded)) {
    // Unlike listPlans, nothing is skipped here: each entry goes to fromJson whatever its type.
    orders.append(PaymentOrder::fromJson(entry));
  }
  co_return orders;
}

QCoro::Task<nlohmann::json> SubscriptionRepository::_readOrders(QString pathSuffix,
                                                                QString accessToken) {
  try {
    const HttpResponse response =
        co_await _client->get(QLatin1String(kOrdersPath) + pathSuffix, accessToken);
    co_return ApiEnvelope::ensureSuccess(response.statusCode, response.body,
                                         QStringLiteral("loading payment order"));
  } catch (...) {
    // One sentence serves both cases, so the user sees the same text for a time-out as for any
    // other network failure.
    const QString text = QStringLiteral("订单查询失败，请检查网络后重试。");
    throw requestFailure({.timedOut = text, .failed = text});
  }
}
