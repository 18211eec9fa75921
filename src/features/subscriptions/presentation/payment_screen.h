#pragma once

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/utils/required_action.h"
#include "features/subscriptions/domain/payment_order.h"

class QLabel;
class QWindow;
class QPushButton;
class QrCodeView;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// One USDT order: the amount, the receiving address as a QR code while the payment window is
// open, a one-second countdown, and a poll every fifth second until the order is settled. A
// paid order asks the owner to refresh the membership. Counting and polling run while the page
// is shown on screen (its window neither hidden nor minimised), also while another program has
// the focus, since the user pays from a wallet or browser; coming back polls at once.
class PaymentScreen : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    // A fresh copy of the same order; raises when it cannot be read.
    RequiredAction<QCoro::Task<PaymentOrder>()> reload;
    // Completes once the membership was refreshed after payment; raises otherwise.
    RequiredAction<QCoro::Task<void>()> afterPayment;
    RequiredAction<void()> onBack;
    // Leaves the purchase for the home page, once the membership is in place.
    RequiredAction<void()> showHome;
  };

  static constexpr int kMaxWindowSeconds = 1800;
  static constexpr int kPollEveryTicks = 5;

  PaymentScreen(PaymentOrder order, Actions actions, QWidget* parent = nullptr);
  ~PaymentScreen() override;

  // Whole seconds left to pay `order` at `now`, within 0..1800.
  static int remainingSeconds(const PaymentOrder& order, const QDateTime& now);
  // "MM:SS" of `seconds`.
  static QString countdownText(int seconds);
  // The line under the amount for `order` at `now`.
  static QString statusLine(const PaymentOrder& order, const QDateTime& now);

  const PaymentOrder& order() const { return _order; }
  std::optional<QString> message() const { return _message; }
  bool isPolling() const { return _polling; }
  // Whether the one-second clock runs (shown on screen).
  bool isTicking() const { return _timer.isActive(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool _windowOpen() const;
  void _tick();
  void _syncTimer();
  void _applicationStateChanged(Qt::ApplicationState state);
  void _followWindow();
  bool _onScreen() const;
  void _updateForeground();
  QCoro::Task<void> _poll();
  QCoro::Task<void> _notifyPaid();
  void _render();

  PaymentOrder _order;
  Actions _actions;
  QTimer _timer;
  bool _polling = false;
  bool _paidNotified = false;
  bool _membershipRefreshed = false;
  // The page's window is not minimised and the application not hidden.
  bool _foreground = true;
  // Whether the application had the focus at its last change; coming back to it polls at once.
  bool _applicationActive = true;
  QPointer<QWindow> _followedWindow;
  QMetaObject::Connection _windowVisibility;
  bool _shown = false;
  bool _everShown = false;
  int _ticks = 0;
  std::optional<QString> _message;

  QLabel* _planName;
  QLabel* _amount;
  QPushButton* _copyAmount;
  QLabel* _exactAmountNote;
  QLabel* _received;
  QLabel* _status;
  QWidget* _payArea;
  QrCodeView* _qrCode;
  QLabel* _address;
  QLabel* _messageLabel;
  QPushButton* _refreshMembership;
  QWidget* _doneArea;
  QLabel* _orderId;
};
