#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "core/network/http_client.h"
#include "features/subscriptions/domain/payment_order.h"
#include "features/subscriptions/domain/subscription_plan.h"

class SecureStore;

// The plan catalogue and the USDT orders of the account service. Every operation raises
// AppException (or, where noted, a store or format error). The repository must outlive every
// operation it started.
class SubscriptionRepository {
 public:
  SubscriptionRepository(QString baseUrl, std::shared_ptr<SecureStore> store,
                         std::chrono::milliseconds requestTimeout = HttpClient::kDefaultTimeout);
  ~SubscriptionRepository();
  SubscriptionRepository(const SubscriptionRepository&) = delete;
  SubscriptionRepository& operator=(const SubscriptionRepository&) = delete;

  // The public catalogue in the service's order; entries that are not objects are skipped.
  QCoro::Task<QList<SubscriptionPlan>> listPlans();

  // Creates (or, after a failed attempt, re-requests) the order of `userId` for `planId`. The
  // request identifier stays in the secure store until the first success, so a retry cannot
  // make a second order. A store failure before sending is raised unchanged.
  QCoro::Task<PaymentOrder> subscribeToPlan(QString accessToken, QString planId, QString userId);

  // One order; an order that breaks a rule raises FormatException unwrapped.
  QCoro::Task<PaymentOrder> getOrder(QString accessToken, QString orderId);

  // The user's orders in the service's order; raises as getOrder.
  QCoro::Task<QList<PaymentOrder>> listOrders(QString accessToken);

 private:
  QCoro::Task<nlohmann::json> _readOrders(QString pathSuffix, QString accessToken);

  std::unique_ptr<HttpClient> _client;
  std::shared_ptr<SecureStore> _store;
};
