/*
 * Shows one order with its amount, address and countdown, and follows it until it is paid or
 * expired. A one-second timer redraws the page and now and then calls _poll, which replaces _order
 * with a fresh copy; once that is paid, _notifyPaid refreshes the membership. The timer runs only
 * while the page is both shown (_shown) and on screen (_foreground), two flags fed by show, hide,
 * window and application events. _render derives the whole display from the current fields, so a
 * change to a field needs a call to it.
 */
#include "features/subscriptions/presentation/payment_screen.h"

#include <qcoro/qcorotask.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "core/errors/format_exception.h"
#include "features/subscriptions/presentation/qr_code_view.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/theme/snack_bar.h"
#include "shared/widgets/ink_top_bar.h"
#include "shared/widgets/page/back_key.h"
#include "shared/widgets/page/ink_page.h"
#include "shared/widgets/page/page_text.h"

namespace {

constexpr char16_t kContentCopy = 0xe14d;

// Lets the user select the text by mouse or keyboard, as a fallback to the copy buttons.
QLabel* selectable(QLabel* label) {
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setCursor(Qt::IBeamCursor);
  return label;
}

}  // namespace

// The time left in whole seconds, from 0 to kMaxWindowSeconds: 90,500 ms gives 90, and 999 ms
// already gives 0, so the window closes up to a second before the exact expiry.
int PaymentScreen::remainingSeconds(const PaymentOrder& order, const QDateTime& now) {
  const qint64 milliseconds = now.msecsTo(order.expiresAt());
  // Truncated to whole seconds; what is already past counts as nothing left.
  const qint64 seconds = milliseconds <= 0 ? 0 : milliseconds / 1000;
  // The cap is applied before the cast, so a far-off expiry cannot overflow int.
  return static_cast<int>(std::min<qint64>(seconds, kMaxWindowSeconds));
}

// Both parts are padded to two digits: 65 gives "01:05". Minutes are not wrapped into hours, so
// 6000 gives "100:00".
QString PaymentScreen::countdownText(int seconds) {
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The status decides first; the clock matters only for a pending order. The time is passed in, so
// the result depends on the arguments alone.
QString PaymentScreen::statusLine(const PaymentOrder& order, const QDateTime& now) {
  const QString& status = order.status();
  if (status == QStringLiteral("paid")) return QStringLiteral("付款已确认");
  if (status == QStringLiteral("expired")) return QStringLiteral("订单已过期，请勿继续转账");
  if (status == QStringLiteral("review")) {
    return QStringLiteral("到账需人工核对，请联系客服并勿重复转账");
  }
  const int remaining = remainingSeconds(order, now);
  if (remaining > 0) return QStringLiteral("剩余支付时间 ") + countdownText(remaining);
  // The local clock has run out but the service still says pending, so the order is neither called
  // expired nor open for payment.
  return QStringLiteral("支付时间已结束，正在核对到账，请勿继续转账");
}

PaymentScreen::PaymentScreen(PaymentOrder order, Actions actions, QWidget* parent)
    : QWidget(parent), _order(std::move(order)), _actions(std::move(actions)) {
  const QRgb ink = theme::ink::ink;
  const QRgb muted = theme::ink::mutedInk;

  auto* page = new InkPage(new InkTopBar(QStringLiteral("USDT 支付"),
                                         [this] {
                                           // Copied to a local first, so the callback survives if
                                           // it destroys this page.
                                           const auto back = _actions.onBack;
                                           back();
                                         }),
                           24, this);
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(page);
  QVBoxLayout* column = page->column();

  _planName = pageText(QString(), 22, ink, QFont::DemiBold);
  column->addWidget(_planName);
  column->addSpacing(4);
  column->addWidget(pageText(QStringLiteral("TRON · USDT (TRC20)"), 14, muted));
  column->addSpacing(20);

  auto* amountRow = new QHBoxLayout;
  amountRow->setSpacing(4);
  _amount = selectable(pageText(QString(), 28, theme::ink::jade, QFont::Bold));
  // Keeps the amount on one line, so its digits are not split.
  _amount->setWordWrap(false);
  amountRow->addWidget(_amount);
  // Like the address, the amount is offered for copying only while the order can be paid.
  _copyAmount = pageButton(QStringLiteral("复制金额"), theme::buttonVariant::text, kContentCopy);
  _copyAmount->setObjectName(QStringLiteral("CopyAmountButton"));
  // Copies the bare number without the " USDT" shown in the label, and reads _order at the time of
  // the click, so it follows the latest poll.
  connect(_copyAmount, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(_order.amount());
    showSnackBar(this, QStringLiteral("已复制金额"));
  });
  amountRow->addWidget(_copyAmount);
  amountRow->addStretch(1);
  column->addLayout(amountRow);
  // The amount's last digits tell this order's payment apart: rounding it loses the payment.
  _exactAmountNote =
      pageText(QStringLiteral("请按此金额精确转账，小数位不可省略"), 13, theme::ink::alert);
  _exactAmountNote->setObjectName(QStringLiteral("ExactAmountNote"));
  column->addWidget(_exactAmountNote);
  column->addSpacing(4);
  _received = pageText(QString(), 14, muted);
  column->addWidget(_received);
  column->addSpacing(16);

  _status = pageText(QString(), 16, ink, QFont::DemiBold);
  _status->setObjectName(QStringLiteral("StatusLine"));
  column->addWidget(_status);
  column->addSpacing(16);

  // Shown only while the payment window is open, so no address is offered after it.
  _payArea = new QWidget;
  auto* pay = new QVBoxLayout(_payArea);
  pay->setContentsMargins(0, 0, 0, 16);
  pay->setSpacing(12);
  _qrCode = new QrCodeView;
  pay->addWidget(_qrCode, 0, Qt::AlignHCenter);
  _address = selectable(pageText(QString(), 15, ink));
  _address->setObjectName(QStringLiteral("Address"));
  _address->setAlignment(Qt::AlignHCenter);
  _address->setFont(theme::textFont(15, QFont::Medium));
  pay->addWidget(_address);
  auto* copyAddress =
      pageButton(QStringLiteral("复制收款地址"), theme::buttonVariant::text, kContentCopy);
  copyAddress->setObjectName(QStringLiteral("CopyAddressButton"));
  connect(copyAddress, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(_order.address());
    showSnackBar(this, QStringLiteral("已复制收款地址"));
  });
  pay->addWidget(copyAddress, 0, Qt::AlignHCenter);
  pay->addWidget(pageText(QStringLiteral("仅向本订单地址发送 TRON 网络的 USDT（TRC20）。请确保实际"
                                         "到账金额与应付金额一致，手续费另付。到账确认后将自动开通"
                                         "订阅，无需手动确认。"),
                          13, muted));
  column->addWidget(_payArea);

  _messageLabel = pageText(QString(), 14, theme::ink::alert);
  _messageLabel->setObjectName(QStringLiteral("Message"));
  column->addWidget(_messageLabel);
  _refreshMembership = pageButton(QStringLiteral("刷新订阅"), theme::buttonVariant::text);
  _refreshMembership->setObjectName(QStringLiteral("RefreshMembershipButton"));
  // The manual retry after a failed membership refresh; _render shows this button only for a paid
  // order with no refresh running or done.
  connect(_refreshMembership, &QPushButton::clicked, this, [this] { _notifyPaid(); });
  column->addWidget(_refreshMembership, 0, Qt::AlignLeft);

  // What follows a payment: the membership is in place, the way back is home.
  _doneArea = new QWidget;
  _doneArea->setObjectName(QStringLiteral("DoneArea"));
  auto* done = new QVBoxLayout(_doneArea);
  done->setContentsMargins(0, 0, 0, 8);
  done->setSpacing(12);
  done->addWidget(pageText(QStringLiteral("会员有效期已更新，返回首页即可连接。"), 14, muted));
  auto* home = pageButton(QStringLiteral("返回首页"), theme::buttonVariant::filled);
  home->setObjectName(QStringLiteral("ShowHomeButton"));
  connect(home, &QPushButton::clicked, this, [this] {
    const auto showHome = _actions.showHome;
    showHome();
  });
  done->addWidget(home, 0, Qt::AlignLeft);
  column->addWidget(_doneArea);
  column->addSpacing(16);
  _orderId = selectable(pageText(QString(), 13, muted));
  _orderId->setObjectName(QStringLiteral("OrderId"));
  column->addWidget(_orderId);
  column->addStretch(1);

  // One tick per second drives the countdown. The timer is not started here: showEvent does that
  // through _syncTimer.
  _timer.setInterval(1000);
  connect(&_timer, &QTimer::timeout, this, &PaymentScreen::_tick);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          &PaymentScreen::_applicationStateChanged);
  _render();
  // An order that is already paid on arrival is never polled, so its membership refresh has to
  // start here.
  if (_order.isPaid()) _notifyPaid();
}

PaymentScreen::~PaymentScreen() {
  // A top-level page's window closes in QWidget's destructor, after this part of it is gone.
  disconnect(_windowVisibility);
}

// Whether the user may still pay: the order is pending and at least one whole second is left.
// Polling does not depend on this, so a payment made near the end is still noticed after the
// window closes.
bool PaymentScreen::_windowOpen() const {
  return _order.status() == QStringLiteral("pending") &&
         remainingSeconds(_order, QDateTime::currentDateTimeUtc()) > 0;
}

// Runs its body once per real appearance of the page. Restoring a minimised window can send
// another show event, but _shown is still true then, because hideEvent ignores the matching hide.
void PaymentScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_shown) return;
  _shown = true;
  const bool returning = _everShown;
  _everShown = true;
  // The order matters: _onScreen reads the window followed here, _syncTimer reads _foreground, and
  // _poll refuses to run until both flags are set.
  _followWindow();
  _foreground = _onScreen();
  _syncTimer();
  _render();
  // Coming back to the page catches up with what happened meanwhile.
  if (returning && _foreground) _poll();
}

void PaymentScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (event->spontaneous()) return;  // minimising is the application's state, not the page's
  _shown = false;
  _syncTimer();
}

void PaymentScreen::keyPressEvent(QKeyEvent* event) {
  if (handleBackKey(event, _actions.onBack)) return;
  QWidget::keyPressEvent(event);
}

void PaymentScreen::_applicationStateChanged(Qt::ApplicationState state) {
  // If this changes _foreground, it already renders and polls; the _poll below then returns at
  // once while that first query is still waiting.
  _updateForeground();
  // Must be worked out before _applicationActive is overwritten on the next line, or a return
  // would never be detected.
  const bool returning = state == Qt::ApplicationActive && !_applicationActive;
  _applicationActive = state == Qt::ApplicationActive;
  // The user is back from paying elsewhere: catch up at once rather than at the next fifth tick.
  if (returning && _shown && _foreground) {
    _render();
    _poll();
  }
}

// Keeps the visibility connection on the window that currently holds the page. The page may have
// been moved to another window, so the old connection is dropped before the new one is made.
void PaymentScreen::_followWindow() {
  QWindow* handle = window()->windowHandle();
  if (handle == _followedWindow) return;
  disconnect(_windowVisibility);
  _followedWindow = handle;
  if (handle == nullptr) return;
  _windowVisibility =
      connect(handle, &QWindow::visibilityChanged, this, [this] { _updateForeground(); });
}

// A hidden window hides the page itself (see hideEvent); minimising only changes the window's
// visibility, and the page's own show event comes before its window's.
bool PaymentScreen::_onScreen() const {
  // Only a hidden or suspended application counts as off screen. One that is merely inactive, such
  // as when the user switches to a wallet beside it, keeps its countdown and polling.
  const Qt::ApplicationState state = QGuiApplication::applicationState();
  if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) return false;
  return !_followedWindow || _followedWindow->visibility() != QWindow::Minimized;
}

void PaymentScreen::_updateForeground() {
  const bool onScreen = _onScreen();
  // Window and application events can report the same change, so only a real switch gets past this
  // point and triggers a query.
  if (onScreen == _foreground) return;
  _foreground = onScreen;
  _syncTimer();
  if (_foreground && _shown) {
    _render();
    _poll();
  }
}

void PaymentScreen::_syncTimer() {
  const bool run = _shown && _foreground;
  // Starting an active QTimer would restart its interval and delay the next tick, hence the check.
  if (run && !_timer.isActive()) _timer.start();
  if (!run) _timer.stop();
}

// Redraws on each tick for the countdown, but queries the service only on every kPollEveryTicks-th
// one. _ticks is not reset when the timer stops, so the count carries on after a pause.
void PaymentScreen::_tick() {
  if (!_foreground || !_shown) return;
  _render();
  ++_ticks;
  if (_ticks % kPollEveryTicks == 0) _poll();
}

// Fetches the order once and applies the result. _polling is set before the first wait, so queries
// never overlap, and it is cleared on each path where the page still exists. Paid and expired
// orders stop here because shouldPoll is false for them.
QCoro::Task<void> PaymentScreen::_poll() {
  if (_polling || !_order.shouldPoll() || !_shown || !_foreground) co_return;
  QPointer<PaymentScreen> self(this);
  _polling = true;
  // A copy, so the callback's state outlives the wait even if the page goes.
  const auto reload = _actions.reload;
  std::optional<PaymentOrder> fresh;
  try {
    fresh.emplace(co_await reload());
    // An answer for another order is treated like a failed query: the throw lands in the catch
    // below, and the page never shows a different address or amount. self is tested first because
    // the page may have gone during the wait.
    if (self && fresh->id() != self->_order.id()) {
      throw FormatException(QStringLiteral("订单不匹配"));
    }
  } catch (...) {
    fresh.reset();
  }
  if (!self) co_return;
  if (!fresh) {
    // The last known order stays on display, and the next polling tick tries again.
    _message = QStringLiteral("订单查询失败，正在自动重试");
    _polling = false;
    _render();
    co_return;
  }
  _order = *fresh;
  // A successful query clears the error left by an earlier one.
  _message.reset();
  _render();
  if (_order.isPaid()) {
    co_await _notifyPaid();
    if (!self) co_return;
  }
  _polling = false;
}

// Runs the membership refresh after a payment. _paidNotified is both the guard against a second
// run and the switch for the retry button: it is set before the wait, stays set on success and is
// cleared on failure.
QCoro::Task<void> PaymentScreen::_notifyPaid() {
  if (_paidNotified) co_return;
  QPointer<PaymentScreen> self(this);
  _paidNotified = true;
  // Hides the retry button while the refresh is running.
  _render();
  const auto afterPayment = _actions.afterPayment;
  bool failed = false;
  try {
    co_await afterPayment();
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    _message = QStringLiteral("付款已确认，订阅刷新失败，请重试");
    // Brings the retry button back. It is the only way to try again, since a paid order is no
    // longer polled.
    _paidNotified = false;
  } else {
    _membershipRefreshed = true;
  }
  _render();
}

// Safe to repeat at any time, as it only copies the current state into existing widgets; the timer
// does so every second. It changes no state of its own.
void PaymentScreen::_render() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  _planName->setText(_order.planName());
  _amount->setText(_order.amount() + QStringLiteral(" USDT"));
  _received->setText(QStringLiteral("已到账 ") + _order.receivedAmount() + QStringLiteral(" USDT"));
  _status->setText(statusLine(_order, now));
  const bool open = _windowOpen();
  _payArea->setVisible(open);
  _copyAmount->setVisible(open);
  _exactAmountNote->setVisible(open);
  if (open) {
    _qrCode->setText(_order.address());
    _address->setText(_order.address());
  } else {
    // The address is removed from the label as well as hidden once payment is no longer possible.
    _address->clear();
  }
  _messageLabel->setText(_message.value_or(QString()));
  _messageLabel->setVisible(_message.has_value());
  _refreshMembership->setVisible(_order.isPaid() && !_paidNotified);
  _doneArea->setVisible(_membershipRefreshed);
  _orderId->setText(QStringLiteral("订单号：") + _order.id());
}
