#pragma once

#include <QList>
#include <variant>

#include "core/utils/required_action.h"
#include "features/devices/domain/bound_device.h"
#include "features/devices/domain/device_snapshot.h"
#include "features/subscriptions/domain/payment_order.h"

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// What the device list page may do; both actions raise what the page shows.
struct DevicePageActions {
  RequiredAction<QCoro::Task<DeviceSnapshot>()> load;
  RequiredAction<QCoro::Task<void>(BoundDevice)> remove;
};

// What the order list page may do.
struct OrderListPageActions {
  RequiredAction<QCoro::Task<QList<PaymentOrder>>()> load;
  RequiredAction<QCoro::Task<void>(PaymentOrder)> open;
};

// What the payment page of one order may do.
struct PaymentPageActions {
  PaymentOrder order;
  RequiredAction<QCoro::Task<PaymentOrder>()> reload;
  RequiredAction<QCoro::Task<void>()> afterPayment;
  // Closes the purchase's pages and shows home.
  RequiredAction<void()> showHome;
};

// A full-screen page the flow pushes over the shell.
struct FlowRoute {
  using Page = std::variant<DevicePageActions, OrderListPageActions, PaymentPageActions>;
  int id = 0;
  Page page;
};

// Shows the pushed pages; the application frame supplies it.
class FlowNavigator {
 public:
  virtual ~FlowNavigator() = default;
  // Shows the page; completes once the user closed it (or it could not be shown).
  virtual QCoro::Task<void> push(FlowRoute route) = 0;
  // Closes a page that is still open; does nothing for one already closed.
  virtual void remove(int routeId) = 0;
};
