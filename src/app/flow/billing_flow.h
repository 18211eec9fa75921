#pragma once

#include <QObject>
#include <QPointer>

#include "app/flow/session_scope.h"
#include "features/subscriptions/domain/payment_order.h"
#include "features/subscriptions/domain/subscription_plan.h"

// The signed-in flow's billing part: the plans page's purchase, the order list and the payment
// page of one order. Every call runs with a fresh token for the session its page was opened
// for, so a page never acts for another user.
class BillingFlow : public QObject {
  Q_OBJECT

 public:
  explicit BillingFlow(SessionScope& scope, QObject* parent = nullptr);
  ~BillingFlow() override;

 private:
  friend class AuthenticatedHomeFlowView;
  friend struct AuthenticatedHomeFlowTestAccess;
  using Self = QPointer<BillingFlow>;

  static bool shown(const Self& self) { return self && self->_scope.isShown(); }

  void _handleSubscribe();
  QCoro::Task<void> _handleSubscribePlan(SubscriptionPlan plan);
  QCoro::Task<void> _showOrders();
  QCoro::Task<void> _openPayment(PaymentOrder order);

  SessionScope& _scope;
};
