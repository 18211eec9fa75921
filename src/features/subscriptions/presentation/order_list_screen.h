#pragma once

#include <QList>
#include <QWidget>

#include <functional>

#include "core/utils/required_action.h"
#include "features/subscriptions/domain/payment_order.h"

class QVBoxLayout;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// The user's orders; a row reopens the payment page of its order, and the list reloads when
// that page closes.
class OrderListScreen : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    // The orders in the service's order; raises when they cannot be read.
    RequiredAction<QCoro::Task<QList<PaymentOrder>>()> load;
    // Shows the payment page of the order and completes when it is closed.
    RequiredAction<QCoro::Task<void>(PaymentOrder)> open;
    RequiredAction<void()> onBack;
  };

  enum class LoadState { loading, failed, loaded };

  explicit OrderListScreen(Actions actions, QWidget* parent = nullptr);
  ~OrderListScreen() override;

  // "待付款", "已确认", "已过期" or "待核对".
  static QString statusLabel(const QString& status);

  LoadState loadState() const { return _state; }
  const QList<PaymentOrder>& orders() const { return _orders; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _load();
  QCoro::Task<void> _open(PaymentOrder order);
  void _render();

  Actions _actions;
  QVBoxLayout* _body;
  bool _loading = false;
  LoadState _state = LoadState::loading;
  QList<PaymentOrder> _orders;
};
