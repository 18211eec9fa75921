/*
 * Shows the user's orders as a list and rebuilds its body whenever the load state changes. _load
 * is the one way in for new data: the constructor, the refresh button, the refresh key, the retry
 * button and a closed payment page all call it. It sets the state and _orders, then _render draws
 * from those two alone. The callbacks are asynchronous and may outlive the screen, so code after a
 * wait goes through a QPointer and not through this.
 */
#include "features/subscriptions/presentation/order_list_screen.h"

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/ink_top_bar.h"
#include "shared/widgets/page/back_key.h"
#include "shared/widgets/page/clickable_row.h"
#include "shared/widgets/page/ink_page.h"
#include "shared/widgets/page/page_text.h"
#include "shared/widgets/page/paper_panel.h"
#include "shared/widgets/progress_ring.h"

namespace {

// One order as a list row: title, subtitle and a chevron; a click, Enter or Space opens it.
class OrderRow : public ClickableRow {
 public:
  OrderRow(const PaymentOrder& order, QWidget* parent = nullptr)
      : ClickableRow({theme::ink::ink, /*hovered=*/0.05, /*focused=*/0.05, /*pressed=*/0.10},
                     parent) {
    const QString subtitle =
        order.amount() + QStringLiteral(" USDT · ") + OrderListScreen::statusLabel(order.status());
    setAccessibleName(order.planName() + QStringLiteral("，") + subtitle);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(pageText(order.planName(), 16, theme::ink::ink, QFont::Medium));
    auto* line = pageText(subtitle, 14, theme::ink::mutedInk);
    line->setObjectName(QStringLiteral("OrderSubtitle"));
    texts->addWidget(line);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 8, 14, 8);
    layout->addLayout(texts, 1);
    layout->addWidget(iconLabel(theme::icon::chevronRight, 20, theme::ink::mist));
    setMinimumHeight(72);
    passClicksThroughLabels();
  }

  // The height never drops below 72, even when the texts need less; the width is the layout's own.
  QSize sizeHint() const override { return layout()->sizeHint().expandedTo({0, 72}); }
};

}  // namespace

QString OrderListScreen::statusLabel(const QString& status) {
  if (status == QStringLiteral("pending")) return QStringLiteral("待付款");
  if (status == QStringLiteral("paid")) return QStringLiteral("已确认");
  if (status == QStringLiteral("expired")) return QStringLiteral("已过期");
  // "review" and any status not named above share this label.
  return QStringLiteral("待核对");
}

OrderListScreen::OrderListScreen(Actions actions, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)), _body(new QVBoxLayout) {
  auto* bar = new InkTopBar(QStringLiteral("我的订单"), [this] {
    // The callback is copied to a local first, so it stays valid if going back destroys this
    // screen during the call.
    const auto back = _actions.onBack;
    back();
  });
  auto* refresh = new IconButton(theme::icon::refresh, 22, theme::color(theme::ink::ink));
  refresh->setObjectName(QStringLiteral("RefreshButton"));
  refresh->setToolTip(QStringLiteral("刷新"));
  refresh->setAccessibleName(QStringLiteral("刷新"));
  refresh->setOnPressed([this] { _load(); });
  bar->setTrailing(refresh);

  auto* page = new InkPage(bar, 20, this);
  _body->setSpacing(0);
  page->column()->addLayout(_body, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  // Comes last because _load renders at once and needs _body to be in place.
  _load();
}

OrderListScreen::~OrderListScreen() = default;

void OrderListScreen::keyPressEvent(QKeyEvent* event) {
  if (handleBackKey(event, _actions.onBack)) return;
  // The platform's standard refresh shortcut does the same as the refresh button.
  if (event->matches(QKeySequence::Refresh)) {
    _load();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Starts a load and returns without waiting for it. The coroutine is a lambda without captures
// that takes what it needs as parameters: those are copied into the coroutine's frame, whereas
// captures would vanish with the temporary lambda at the first suspension.
void OrderListScreen::_load() {
  // A load already running answers the repeated request.
  if (_loading) return;
  // Set before the coroutine starts, so a second request made during the wait is turned away.
  _loading = true;
  _state = LoadState::loading;
  _render();
  // A copy of the callback keeps its state alive through the wait.
  [](QPointer<OrderListScreen> self,
     RequiredAction<QCoro::Task<QList<PaymentOrder>>()> load) -> QCoro::Task<void> {
    // Stays empty on failure, which keeps a failed load distinct from a successful one with no
    // orders.
    std::optional<QList<PaymentOrder>> orders;
    try {
      orders.emplace(co_await load());
    } catch (...) {
      orders.reset();
    }
    // The screen may have been destroyed during the wait, and nothing of it may be touched then.
    if (!self) co_return;
    self->_loading = false;
    self->_state = orders ? LoadState::loaded : LoadState::failed;
    // After a failure the earlier orders stay in _orders, although _render shows only the retry
    // button.
    if (orders) self->_orders = *orders;
    self->_render();
  }(this, _actions.load);
}

// The order is taken by value, so it lives in the coroutine's frame even when the list it came
// from is replaced. After the wait only self is used, since the screen may be gone.
QCoro::Task<void> OrderListScreen::_open(PaymentOrder order) {
  QPointer<OrderListScreen> self(this);
  const auto open = _actions.open;
  try {
    co_await open(order);
  } catch (...) {
    // The payment page reports its own failures; the list only refreshes afterwards.
  }
  // Reloads after success and failure alike, because the order's status may have changed while the
  // page was open.
  if (self) self->_load();
}

void OrderListScreen::_render() {
  // Each render starts from an empty body, so pointers to widgets of an earlier render must not be
  // kept.
  clearLayout(_body);
  if (_state == LoadState::loading) {
    _body->addSpacing(48);
    _body->addWidget(new ProgressRing(36, theme::color(theme::ink::jade), 4), 0, Qt::AlignHCenter);
    _body->addStretch(1);
    return;
  }
  if (_state == LoadState::failed) {
    auto* retry = pageButton(QStringLiteral("订单加载失败，点击重试"), theme::buttonVariant::text);
    retry->setObjectName(QStringLiteral("RetryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { _load(); });
    _body->addStretch(1);
    _body->addWidget(retry, 0, Qt::AlignHCenter);
    _body->addStretch(1);
    return;
  }
  if (_orders.isEmpty()) {
    auto* empty = pageText(QStringLiteral("暂无订单"), 15, theme::ink::mutedInk);
    empty->setObjectName(QStringLiteral("EmptyText"));
    empty->setAlignment(Qt::AlignCenter);
    _body->addStretch(1);
    _body->addWidget(empty);
    _body->addStretch(1);
    return;
  }
  PaperPanel* panel = PaperPanel::translucent(20);
  panel->setObjectName(QStringLiteral("OrderPanel"));
  auto* rows = new QVBoxLayout;
  panel->setInsetLayout(rows, QMargins(0, 4, 0, 4));
  rows->setSpacing(0);
  for (const PaymentOrder& order : _orders) {
    // Puts a divider before each row except the first, so none trails at the end.
    if (rows->count() > 0) rows->addWidget(inkDivider());
    auto* row = new OrderRow(order);
    // The order is captured by copy: a reference would point into _orders, which the next load
    // replaces. The returned task is dropped, and the coroutine runs on by itself.
    connect(row, &QAbstractButton::clicked, this, [this, order] { _open(order); });
    rows->addWidget(row);
  }
  _body->addWidget(panel);
  _body->addStretch(1);
}
