#pragma once

#include <QAbstractButton>
#include <QString>

#include <optional>

#include "features/subscriptions/domain/subscription_plan.h"

// What a plan card says, chosen by the plan's length in days.
struct PlanCardTexts {
  QString title;
  QString tagline;
  std::optional<QString> bonusSeal;
  QString price;       // "USDT 9.90"
  QString dailyPrice;  // "折合 USDT 0.33/天"

  static PlanCardTexts of(const SubscriptionPlan& plan);
};

// One plan of the catalogue as a tappable paper card; a click, Enter or Space chooses it.
class PlanCard : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PlanCard(const SubscriptionPlan& plan, QWidget* parent = nullptr);

  const SubscriptionPlan& plan() const { return _plan; }
  // While the order for this plan is being made: a progress ring in place of the arrow, and
  // taps are ignored.
  void setBusy(bool busy);
  bool isBusy() const { return _busy; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SubscriptionPlan _plan;
  QWidget* _arrow;
  QWidget* _ring;
  bool _busy = false;
};
