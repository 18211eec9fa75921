#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/flow/home_flow_state.h"

class AppNavigator;
class CountriesRepository;
class SubscriptionRepository;
class AuthenticatedHomeFlow;
class UpdateScope;
class WindowsDesktopShell;
struct AppRouterDelegateConfig;

// The home route: the signed-in flow shown inside the desktop shell. It owns the flow, rebuilds
// the shell and the page of the flow's step on every change, and wires each page's callbacks to
// the flow's handlers. A page stays while its step does and only gets the new values; changing
// the step replaces it.
class AuthenticatedHomeFlowView : public QWidget {
  Q_OBJECT

 public:
  AuthenticatedHomeFlowView(const AppRouterDelegateConfig& config, AppNavigator& navigator,
                            QWidget* parent = nullptr);
  ~AuthenticatedHomeFlowView() override;

  AuthenticatedHomeFlow& flow() const { return *_flow; }
  WindowsDesktopShell& shell() const { return *_shell; }
  QWidget* page() const { return _page; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _rebuild();
  QWidget* _buildPage(HomeFlowStep step);
  void _updatePage();
  QString _accountKey() const;
  void _followUpdateScope();

  CountriesRepository* _countries;
  std::shared_ptr<SubscriptionRepository> _subscriptions;
  std::unique_ptr<AuthenticatedHomeFlow> _flow;
  WindowsDesktopShell* _shell;
  QPointer<QWidget> _page;
  std::optional<HomeFlowStep> _pageStep;
  QString _pageKey;
  QPointer<UpdateScope> _scope;
};
