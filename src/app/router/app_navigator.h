#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "app/flow/flow_routes.h"
#include "app/router/app_route.h"

class AppRouterDelegate;
class Completion;
class QStackedLayout;

// The one navigator: the page of the delegate's shown route, kept while that route stays (so the
// signed-in flow's state survives rebuilds), with the pages the flow pushes stacked over it.
class AppNavigator : public QWidget, public FlowNavigator {
  Q_OBJECT

 public:
  explicit AppNavigator(AppRouterDelegate& delegate, QWidget* parent = nullptr);
  ~AppNavigator() override;

  // The page of the shown route.
  QWidget* page() const { return _page; }
  AppRoute pageRoute() const { return _pageRoute; }
  // The topmost page: a pushed one, else the route's page.
  QWidget* topPage() const;
  int pushedCount() const { return static_cast<int>(_pushed.size()); }

  // Shows the page `build` makes over the others; the page closes itself with the callback it
  // is given. Returns the page's id.
  using PageBuilder = std::function<QWidget*(std::function<void()> close)>;
  int pushPage(const PageBuilder& build, std::shared_ptr<Completion> closed = nullptr);
  void closePage(int id);
  // Pushes the password reset page, which talks to the account service at `baseUrl` and closes
  // itself.
  void pushPasswordReset(const QString& baseUrl, const QString& email);

  // FlowNavigator.
  QCoro::Task<void> push(FlowRoute route) override;
  void remove(int routeId) override;

 private:
  struct Pushed {
    QPointer<QWidget> widget;
    std::shared_ptr<Completion> closed;
  };

  void _rebuild();
  void _closeAllPushed();

  AppRouterDelegate& _delegate;
  QStackedLayout* _stack;
  QPointer<QWidget> _page;
  AppRoute _pageRoute = AppRoute::splash;
  bool _hasPage = false;
  int _nextId = 1;
  std::map<int, Pushed> _pushed;
  // The flow's route ids and the pages showing them.
  std::map<int, int> _routeIds;
};
