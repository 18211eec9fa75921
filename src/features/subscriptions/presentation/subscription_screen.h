#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "core/utils/required_action.h"
#include "features/subscriptions/domain/subscription_plan.h"

class InkPage;
class QVBoxLayout;
class SubscriptionRepository;

// The plan list: reads the catalogue from the repository, and hands a chosen plan, the way back
// and the way to the orders to its owner.
class SubscriptionScreen : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    RequiredAction<void(SubscriptionPlan)> onPlanChosen;
    RequiredAction<void()> onBack;
    RequiredAction<void()> onOrders;
  };

  // Starts reading the catalogue at once. The page keeps a share of the repository while it
  // waits for it.
  SubscriptionScreen(std::shared_ptr<SubscriptionRepository> repository, Actions actions,
                     QWidget* parent = nullptr);
  ~SubscriptionScreen() override;

  // A different repository reads the catalogue again; the same one changes nothing.
  void setRepository(std::shared_ptr<SubscriptionRepository> repository);

  // While the owner makes the order for a chosen plan (until its payment page opens): the chosen
  // card shows that work is under way and no card takes a tap.
  void setBusy(bool busy);

  enum class PlansState { loading, failed, empty, loaded };
  PlansState plansState() const { return _state; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _loadPlans();
  void _showPlans();

  std::shared_ptr<SubscriptionRepository> _repository;
  Actions _actions;
  InkPage* _page;
  QVBoxLayout* _planArea;
  int _generation = 0;
  PlansState _state = PlansState::loading;
  QList<SubscriptionPlan> _plans;
  QString _error;
  bool _busy = false;
  std::optional<QString> _chosenPlanId;
};
