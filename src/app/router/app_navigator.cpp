/*
 * Shows one page per top-level route in a stacked layout and lays pushed pages over it. When the
 * delegate emits `changed`, the route's page is kept if the route is the same; otherwise the
 * pushed pages are closed first and the page is replaced. Each pushed page has an id and a
 * completion, and closing the page completes it, which resumes the flow's awaiting `push`. A map
 * from route ids to page ids lets the flow close its own pages.
 */
#include "app/router/app_navigator.h"

#include <qcoro/qcorotask.h>
#include <QStackedLayout>

#include "app/router/app_router_delegate.h"
#include "core/utils/completion.h"
#include "features/auth/presentation/password_reset_screen.h"
#include "features/devices/presentation/device_screen.h"
#include "features/subscriptions/presentation/order_list_screen.h"
#include "features/subscriptions/presentation/payment_screen.h"

AppNavigator::AppNavigator(AppRouterDelegate& delegate, QWidget* parent)
    : QWidget(parent), _delegate(delegate), _stack(new QStackedLayout(this)) {
  _stack->setContentsMargins(0, 0, 0, 0);
  _stack->setStackingMode(QStackedLayout::StackOne);
  connect(&_delegate, &AppRouterDelegate::changed, this, &AppNavigator::_rebuild);
  _rebuild();
}

AppNavigator::~AppNavigator() {
  // Waiting callers learn that their pages are gone.
  for (auto& [id, pushed] : _pushed) pushed.closed->complete();
}

QWidget* AppNavigator::topPage() const {
  return _stack->currentWidget();
}

void AppNavigator::_rebuild() {
  const AppRoute shown = _delegate.currentPath().route;
  // `changed` also arrives when the route stayed. A page destroyed elsewhere leaves `_page` null
  // and is built again.
  if (_hasPage && shown == _pageRoute && _page) return;
  _closeAllPushed();
  if (_page) {
    _stack->removeWidget(_page);
    // Deletion is deferred because the route change may come from a callback of this very page,
    // such as login asking for registration.
    _page->deleteLater();
  }
  _pageRoute = shown;
  _hasPage = true;
  _page = _delegate._buildRoute(shown, *this);
  _page->setObjectName(appRouteName(shown));
  _stack->addWidget(_page);
  _stack->setCurrentWidget(_page);
  _page->setFocus();
}

int AppNavigator::pushPage(const PageBuilder& build, std::shared_ptr<Completion> closed) {
  const int id = _nextId++;
  QPointer<AppNavigator> self(this);
  QWidget* widget = build([self, id] {
    if (self) self->closePage(id);
  });
  if (!closed) closed = std::make_shared<Completion>();
  _pushed[id] = Pushed{widget, std::move(closed)};
  _stack->addWidget(widget);
  _stack->setCurrentWidget(widget);
  widget->setFocus();
  return id;
}

void AppNavigator::pushPasswordReset(const QString& baseUrl, const QString& email) {
  pushPage([baseUrl, email](std::function<void()> close) -> QWidget* {
    return new PasswordResetScreen(baseUrl, std::move(close), email);
  });
}

void AppNavigator::closePage(int id) {
  auto found = _pushed.find(id);
  if (found == _pushed.end()) return;
  // Taking the entry out first makes a second close of the same id do nothing, and the moved copy
  // keeps the completion alive until the last line.
  Pushed pushed = std::move(found->second);
  _pushed.erase(found);
  if (pushed.widget) {
    _stack->removeWidget(pushed.widget);
    pushed.widget->deleteLater();
  }
  if (!_pushed.empty()) {
    // Ids only grow, so the map's last entry is the newest page: with 1, 2 and 3 open, closing 2
    // keeps 3 on top.
    _stack->setCurrentWidget(_pushed.rbegin()->second.widget);
  } else if (_page) {
    _stack->setCurrentWidget(_page);
  }
  pushed.closed->complete();
}

void AppNavigator::_closeAllPushed() {
  while (!_pushed.empty()) closePage(_pushed.rbegin()->first);
}

QCoro::Task<void> AppNavigator::push(FlowRoute route) {
  auto closed = std::make_shared<Completion>();
  const int id = pushPage(
      [&route](std::function<void()> close) -> QWidget* {
        return std::visit(
            [&close](auto& actions) -> QWidget* {
              using Actions = std::decay_t<decltype(actions)>;
              if constexpr (std::is_same_v<Actions, DevicePageActions>) {
                return new DeviceScreen(
                    DeviceScreen::Actions{actions.load, actions.remove, std::move(close)});
              } else if constexpr (std::is_same_v<Actions, OrderListPageActions>) {
                return new OrderListScreen(
                    OrderListScreen::Actions{actions.load, actions.open, std::move(close)});
              } else {
                return new PaymentScreen(
                    actions.order, PaymentScreen::Actions{actions.reload, actions.afterPayment,
                                                          std::move(close), actions.showHome});
              }
            },
            route.page);
      },
      closed);
  // The entry stays when the page closes itself; a later `remove` then finds no page under that id
  // and changes nothing.
  _routeIds[route.id] = id;
  co_await closed->wait();
}

void AppNavigator::remove(int routeId) {
  auto found = _routeIds.find(routeId);
  if (found == _routeIds.end()) return;
  const int id = found->second;
  _routeIds.erase(found);
  closePage(id);
}
