/*
 * Turns a chosen plan into an order and opens the order's payment page, which can also be reached
 * from the order list. Pages are not handled here directly: each is given callbacks that close
 * over a session snapshot and is pushed through the session scope. The callbacks compare that
 * snapshot or its user before they act, and the requests go through the scope's `withFreshToken`.
 * The `subscribing` flag in the shared state admits one purchase at a time and also makes quick
 * connect busy.
 */
#include "app/flow/billing_flow.h"

#include <qcoro/qcorotask.h>

#include "app/flow/connection_failure_text.h"
#include "features/subscriptions/data/subscription_repository.h"

namespace {

const QString kPageSessionChanged = QStringLiteral("登录已变更，请重新打开页面");
const QString kSessionChanged = QStringLiteral("登录已变更");

}  // namespace

BillingFlow::BillingFlow(SessionScope& scope, QObject* parent) : QObject(parent), _scope(scope) {}

BillingFlow::~BillingFlow() = default;

void BillingFlow::_handleSubscribe() {
  _scope.showSignedInStep(HomeFlowStep::subscription, QStringLiteral("请先登录后再开通订阅"));
}

// Sends a signed-out user to the account step with a notice and drops a call made while another
// purchase runs. The flag is held until `_openPayment` returns and is cleared after a failure too,
// so the user can try again.
QCoro::Task<void> BillingFlow::_handleSubscribePlan(SubscriptionPlan plan) {
  if (!_scope.isShown()) co_return;
  if (!_scope.authState().isAuthenticated() || !_scope.accessToken()) {
    _scope.showStep(HomeFlowStep::account);
    _scope.showNotice(QStringLiteral("请先登录后再开通订阅"));
    co_return;
  }
  if (_scope.state().subscribing) co_return;
  Self self(this);
  _scope.update([](HomeFlowState& state) { state.subscribing = true; });
  // Kept from before the request, so that an order created for one user is not opened for another
  // who signed in meanwhile.
  const std::optional<QString> userId = _scope.currentUserId();
  SubscriptionRepository* repository = _scope.config().subscriptionRepository;
  const QString planId = plan.id();
  std::exception_ptr failure;
  try {
    const std::function<QCoro::Task<PaymentOrder>(QString)> subscribe =
        [repository, planId, userId](QString token) -> QCoro::Task<PaymentOrder> {
      co_return co_await repository->subscribeToPlan(token, planId, userId.value_or(QString()));
    };
    const PaymentOrder order = co_await _scope.withFreshToken<PaymentOrder>(subscribe);
    if (shown(self) && self->_scope.currentUserId() == userId) co_await self->_openPayment(order);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!shown(self)) co_return;
  // Also covers a failure of the payment page's push, as `_openPayment` is awaited inside the same
  // try block.
  if (failure) _scope.showNotice(failure_text::userFailureMessage(failure));
  _scope.update([](HomeFlowState& state) { state.subscribing = false; });
}

QCoro::Task<void> BillingFlow::_showOrders() {
  if (!_scope.isShown()) co_return;
  Self self(this);
  // The callbacks may run after this flow is gone, so they hold a guarded pointer to the scope and
  // do not go through `_scope`.
  QPointer<SessionScope> scope(&_scope);
  // The page belongs to the user it was opened for: after a change it neither lists nor opens.
  const SessionContext context = _scope.capture();
  SubscriptionRepository* repository = _scope.config().subscriptionRepository;
  OrderListPageActions actions{
      .load = [scope, context, repository]() -> QCoro::Task<QList<PaymentOrder>> {
        SessionScope::ensure(scope, context, kPageSessionChanged);
        const std::function<QCoro::Task<QList<PaymentOrder>>(QString)> list =
            [repository](QString token) { return repository->listOrders(token); };
        QList<PaymentOrder> orders = co_await scope->withFreshToken<QList<PaymentOrder>>(list);
        // Compared again after the request: a list that arrives after a change of session is
        // thrown away.
        SessionScope::ensure(scope, context, kPageSessionChanged);
        co_return orders;
      },
      .open = [self, scope, context](PaymentOrder order) -> QCoro::Task<void> {
        SessionScope::ensure(scope, context, kPageSessionChanged);
        co_await self->_openPayment(std::move(order));
      },
  };
  FlowRoute::Page page = std::move(actions);
  co_await _scope.pushPage(std::move(page));
}

// Takes a new snapshot of its own, even when opened from the order list, so the payment page is
// tied to the session at this moment.
QCoro::Task<void> BillingFlow::_openPayment(PaymentOrder order) {
  if (!_scope.isShown()) co_return;
  QPointer<SessionScope> scope(&_scope);
  const SessionContext context = _scope.capture();
  SubscriptionRepository* repository = _scope.config().subscriptionRepository;
  AuthController* auth = &_scope.auth();
  const QString orderId = order.id();
  // Only the user the page was opened for may read its order.
  const auto ensureUser = [scope, context] {
    // Compares the user and not the whole snapshot, unlike the order list, which uses
    // `SessionScope::ensure`.
    if (!scope || !scope->isShown() || scope->currentUserId() != context.userId) {
      throw StateError(kSessionChanged);
    }
  };
  PaymentPageActions actions{
      .order = order,
      .reload = [scope, ensureUser, repository, orderId]() -> QCoro::Task<PaymentOrder> {
        ensureUser();
        const std::function<QCoro::Task<PaymentOrder>(QString)> read =
            [repository, orderId](QString token) { return repository->getOrder(token, orderId); };
        PaymentOrder reloaded = co_await scope->withFreshToken<PaymentOrder>(read);
        ensureUser();
        co_return reloaded;
      },
      .afterPayment = [scope, context, auth]() -> QCoro::Task<void> {
        // After a change of session there is nothing to refresh for this page, so it ends without
        // an error.
        if (!scope || !scope->isCurrent(context)) co_return;
        // Awaited on its own line: g++ 12 mishandles the awaited task as a temporary in a
        // condition.
        const bool refreshed = co_await auth->refreshSession();
        if (!refreshed) throw StateError(QStringLiteral("订阅刷新失败"));
      },
      .showHome =
          [scope] {
            if (!scope || !scope->isShown()) return;
            // The open pages are closed first, so that the countries step is not left covered by
            // them.
            scope->closeOpenPages();
            scope->showStep(HomeFlowStep::countries);
          },
  };
  FlowRoute::Page page = std::move(actions);
  co_await _scope.pushPage(std::move(page));
}
