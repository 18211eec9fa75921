/*
 * Loads the plan catalogue asynchronously and shows it as a spinner, a message with a retry
 * button, or a column of cards. _loadPlans sets the state and starts a coroutine; its answer
 * updates _state, _plans or _error, and _showPlans then rebuilds the plan area from those fields.
 * A generation counter ties each answer to its request, so a late one cannot overwrite a newer
 * one. Choosing a card records its id and calls the owner, who reports progress back through
 * setBusy.
 */
#include "features/subscriptions/presentation/subscription_screen.h"

#include <qcoro/qcorotask.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/errors/app_exception.h"
#include "core/errors/user_error.h"
#include "features/subscriptions/data/subscription_repository.h"
#include "features/subscriptions/presentation/plan_card.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/widgets/ink_top_bar.h"
#include "shared/widgets/page/back_key.h"
#include "shared/widgets/page/ink_page.h"
#include "shared/widgets/page/page_text.h"
#include "shared/widgets/progress_ring.h"

namespace {

constexpr char16_t kSupportAgent = 0xf0e2;

}  // namespace

SubscriptionScreen::SubscriptionScreen(std::shared_ptr<SubscriptionRepository> repository,
                                       Actions actions, QWidget* parent)
    : QWidget(parent),
      _repository(std::move(repository)),
      _actions(std::move(actions)),
      _page(new InkPage(new InkTopBar(QStringLiteral("选择会员"),
                                      [this] {
                                        // Called through a local copy, so the callable stays alive
                                        // even if it destroys this page and _actions with it.
                                        const auto back = _actions.onBack;
                                        back();
                                      }),
                        20, this)),
      _planArea(new QVBoxLayout) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_page);

  auto* ordersRow = new QHBoxLayout;
  auto* orders = pageButton(QStringLiteral("我的订单 · 继续付款"), theme::buttonVariant::text);
  orders->setObjectName(QStringLiteral("OrdersButton"));
  connect(orders, &QPushButton::clicked, this, [this] {
    const auto onOrders = _actions.onOrders;
    onOrders();
  });
  ordersRow->addStretch(1);
  ordersRow->addWidget(orders);
  _page->column()->addLayout(ordersRow);
  _page->column()->addSpacing(8);
  _planArea->setSpacing(0);
  _page->column()->addLayout(_planArea);
  _page->column()->addStretch(1);
  // Comes last because _showPlans fills _planArea, which has to be in place by then.
  _loadPlans();
}

SubscriptionScreen::~SubscriptionScreen() = default;

void SubscriptionScreen::setRepository(std::shared_ptr<SubscriptionRepository> repository) {
  if (repository == _repository) return;
  _repository = std::move(repository);
  _loadPlans();
}

void SubscriptionScreen::keyPressEvent(QKeyEvent* event) {
  if (handleBackKey(event, _actions.onBack)) return;
  QWidget::keyPressEvent(event);
}

void SubscriptionScreen::_loadPlans() {
  // Outdates any request still under way: if the repository changes during load 1, the counter
  // becomes 2 and the first answer is dropped when it arrives.
  const int generation = ++_generation;
  _state = PlansState::loading;
  // Draws the spinner before the coroutine starts. A QCoro task runs at once and may finish
  // without suspending, and its result must be drawn last.
  _showPlans();
  // Everything is passed as a parameter because the coroutine frame keeps copies of those, whereas
  // captures would die with this temporary lambda. The shared pointer keeps the repository alive
  // during the wait, and the QPointer becomes null if the page is deleted meanwhile.
  [](QPointer<SubscriptionScreen> self, std::shared_ptr<SubscriptionRepository> repository,
     int generation) -> QCoro::Task<void> {
    QList<SubscriptionPlan> plans;
    std::optional<QString> error;
    try {
      plans = co_await repository->listPlans();
    } catch (const AppException& exception) {
      error = userMessage(exception);
    } catch (...) {
      error = QStringLiteral("加载会员套餐失败");
    }
    // A newer request, a new repository or a closed page makes this answer stale.
    if (!self || self->_generation != generation) co_return;
    if (error) {
      self->_state = PlansState::failed;
      self->_error = *error;
    } else {
      self->_plans = plans;
      self->_state = plans.isEmpty() ? PlansState::empty : PlansState::loaded;
    }
    self->_showPlans();
  }(this, _repository, generation);
}

void SubscriptionScreen::_showPlans() {
  // The area is rebuilt from scratch for each state, so state that must survive, such as the busy
  // plan, belongs in the page's fields and not in the widgets.
  clearLayout(_planArea);
  if (_state == PlansState::loading) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new ProgressRing(36, theme::color(theme::ink::jade)));
    row->addStretch(1);
    _planArea->addSpacing(48);
    _planArea->addLayout(row);
    return;
  }
  if (_state == PlansState::failed || _state == PlansState::empty) {
    // The service's own words when it gave any, else the page's.
    auto* message =
        pageText(_state == PlansState::failed ? _error : QStringLiteral("暂无可用会员套餐"), 15,
                 theme::ink::ink);
    message->setObjectName(QStringLiteral("PlansMessage"));
    message->setAlignment(Qt::AlignCenter);
    auto* retry = pageButton(QStringLiteral("重试"), theme::buttonVariant::filled);
    retry->setObjectName(QStringLiteral("RetryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { _loadPlans(); });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(retry);
    row->addStretch(1);
    _planArea->addSpacing(48);
    _planArea->addWidget(message);
    _planArea->addSpacing(16);
    _planArea->addLayout(row);
    return;
  }
  auto* heading = new QLabel(QStringLiteral("择期而行"));
  heading->setFont(theme::textFont(24, QFont::Bold, 3));
  setTextColour(heading, theme::ink::ink);
  _planArea->addWidget(heading);
  _planArea->addSpacing(6);
  _planArea->addWidget(
      pageText(QStringLiteral("选一程山水，云帆随你远行。"), 14, theme::ink::mist));
  _planArea->addSpacing(20);
  for (qsizetype index = 0; index < _plans.size(); ++index) {
    if (index > 0) _planArea->addSpacing(18 - 8);  // the cards keep 8 px for their shadows
    auto* card = new PlanCard(_plans[index]);
    // A reload can replace the cards while an order is being made; matching by plan id puts the
    // ring back on the chosen one.
    card->setBusy(_busy && _chosenPlanId == _plans[index].id());
    // The plan is captured by value, since a later load may replace _plans while this card's
    // handler still needs it.
    connect(card, &PlanCard::clicked, this, [this, plan = _plans[index]] {
      if (_busy) return;
      // Recorded before the owner is called: the owner may call setBusy(true) from inside the
      // callback, and setBusy finds the card to mark by this id.
      _chosenPlanId = plan.id();
      const auto chosen = _actions.onPlanChosen;
      chosen(plan);
    });
    _planArea->addWidget(card);
  }
  _planArea->addSpacing(20);
  auto* note = new QHBoxLayout;
  note->setSpacing(8);
  note->addStretch(1);
  note->addWidget(iconLabel(kSupportAgent, 18, theme::ink::mist));
  auto* noteText =
      pageText(QStringLiteral("支付若有疑问，可随时联系在线客服"), 13, theme::ink::mist);
  noteText->setWordWrap(false);
  note->addWidget(noteText);
  note->addStretch(1);
  _planArea->addLayout(note);
}

void SubscriptionScreen::setBusy(bool busy) {
  if (busy == _busy) return;
  _busy = busy;
  // With busy false the condition fails for each card, so this one loop also takes the ring away
  // again.
  for (PlanCard* card : findChildren<PlanCard*>()) {
    card->setBusy(busy && _chosenPlanId == card->plan().id());
  }
}
