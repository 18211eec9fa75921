#pragma once

#include <QList>
#include <functional>
#include <variant>

#include "features/devices/domain/bound_device.h"
#include "features/devices/domain/device_snapshot.h"
#include "features/subscriptions/domain/payment_order.h"

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// What the device list page may do; both actions raise what the page shows.
struct DevicePageActions {
  std::function<QCoro::Task<DeviceSnapshot>()> load;
  std::function<QCoro::Task<void>(BoundDevice)> remove;
};

// What the order list page may do.
struct OrderListPageActions {
  std::function<QCoro::Task<QList<PaymentOrder>>()> load;
  std::function<QCoro::Task<void>(PaymentOrder)> open;
};

// What the payment page of one order may do.
struct PaymentPageActions {
  PaymentOrder order;
  std::function<QCoro::Task<PaymentOrder>()> reload;
  std::function<QCoro::Task<void>()> afterPayment;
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
