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
#include "shared/theme/light_color_scheme.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/page/back_key.h"
#include "shared/widgets/page/clickable_row.h"
#include "shared/widgets/page/ink_page.h"
#include "shared/widgets/page/page_app_bar.h"
#include "shared/widgets/page/page_text.h"
#include "shared/widgets/page/pushed_page_frame.h"
#include "shared/widgets/progress_ring.h"

namespace {

// One order as a list row: title, subtitle and a chevron; a click, Enter or Space opens it.
class OrderRow : public ClickableRow {
 public:
  OrderRow(const PaymentOrder& order, QWidget* parent = nullptr)
      : ClickableRow({kLightColorScheme.onSurface, /*hovered=*/0.08, /*focused=*/0.10,
                      /*pressed=*/0.12},
                     parent) {
    const QString subtitle =
        order.amount() + QStringLiteral(" USDT · ") + OrderListScreen::statusLabel(order.status());
    setAccessibleName(order.planName() + QStringLiteral("，") + subtitle);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(pageText(order.planName(), 16, kLightColorScheme.onSurface));
    auto* line = pageText(subtitle, 14, kLightColorScheme.onSurfaceVariant);
    line->setObjectName(QStringLiteral("OrderSubtitle"));
    texts->addWidget(line);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 24, 8);
    layout->addLayout(texts, 1);
    layout->addWidget(iconLabel(theme::icon::chevronRight, 24, kLightColorScheme.onSurfaceVariant));
    setMinimumHeight(72);
    passClicksThroughLabels();
  }

  QSize sizeHint() const override { return layout()->sizeHint().expandedTo({0, 72}); }
};

}  // namespace

QString OrderListScreen::statusLabel(const QString& status) {
  if (status == QStringLiteral("pending")) return QStringLiteral("待付款");
  if (status == QStringLiteral("paid")) return QStringLiteral("已确认");
  if (status == QStringLiteral("expired")) return QStringLiteral("已过期");
  return QStringLiteral("待核对");
}

OrderListScreen::OrderListScreen(Actions actions, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)), _body(new QVBoxLayout) {
  setAutoFillBackground(true);
  auto* bar = new PageAppBar(QStringLiteral("我的订单"), [this] {
    const auto back = _actions.onBack;
    back();
  });
  auto* refresh =
      new IconButton(theme::icon::refresh, 24, theme::color(kLightColorScheme.onSurfaceVariant));
  refresh->setObjectName(QStringLiteral("RefreshButton"));
  refresh->setToolTip(QStringLiteral("刷新"));
  refresh->setAccessibleName(QStringLiteral("刷新"));
  refresh->setOnPressed([this] { _load(); });
  bar->addAction(refresh);

  auto* content = new QWidget;
  content->setLayout(_body);
  _body->setContentsMargins(0, 8, 0, 8);
  _body->setSpacing(0);
  framePushedPage(*this, bar, content);
  _load();
}

OrderListScreen::~OrderListScreen() = default;

void OrderListScreen::keyPressEvent(QKeyEvent* event) {
  if (handleBackKey(event, _actions.onBack)) return;
  if (event->matches(QKeySequence::Refresh)) {
    _load();
    return;
  }
  QWidget::keyPressEvent(event);
}

void OrderListScreen::_load() {
  // A load already running answers the repeated request.
  if (_loading) return;
  _loading = true;
  _state = LoadState::loading;
  _render();
  // A copy of the callback keeps its state alive through the wait.
  [](QPointer<OrderListScreen> self,
     RequiredAction<QCoro::Task<QList<PaymentOrder>>()> load) -> QCoro::Task<void> {
    std::optional<QList<PaymentOrder>> orders;
    try {
      orders.emplace(co_await load());
    } catch (...) {
      orders.reset();
    }
    if (!self) co_return;
    self->_loading = false;
    self->_state = orders ? LoadState::loaded : LoadState::failed;
    if (orders) self->_orders = *orders;
    self->_render();
  }(this, _actions.load);
}

QCoro::Task<void> OrderListScreen::_open(PaymentOrder order) {
  QPointer<OrderListScreen> self(this);
  const auto open = _actions.open;
  try {
    co_await open(order);
  } catch (...) {
    // The payment page reports its own failures; the list only refreshes afterwards.
  }
  if (self) self->_load();
}

void OrderListScreen::_render() {
  clearLayout(_body);
  if (_state == LoadState::loading) {
    _body->addSpacing(48);
    _body->addWidget(new ProgressRing(36, theme::color(kLightColorScheme.primary)), 0,
                     Qt::AlignHCenter);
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
    auto* empty = pageText(QStringLiteral("暂无订单"), 15, kLightColorScheme.onSurfaceVariant);
    empty->setObjectName(QStringLiteral("EmptyText"));
    empty->setAlignment(Qt::AlignCenter);
    _body->addStretch(1);
    _body->addWidget(empty);
    _body->addStretch(1);
    return;
  }
  for (const PaymentOrder& order : _orders) {
    auto* row = new OrderRow(order);
    connect(row, &QAbstractButton::clicked, this, [this, order] { _open(order); });
    _body->addWidget(row);
  }
  _body->addStretch(1);
}
