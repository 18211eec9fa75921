#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <functional>

#include "app/flow/home_flow_state.h"
#include "app/flow/session_scope.h"

class CountriesRepository;
class SubscriptionRepository;
class AuthenticatedHomeFlow;
class UpdateScope;
class WindowsDesktopShell;

// The home route: the signed-in flow shown inside the desktop shell. It owns the flow, rebuilds
// the shell and the page of the flow's step on every change, and wires each page's callbacks to
// the flow's handlers. A page stays while its step does and only gets the new values; changing
// the step replaces it.
class AuthenticatedHomeFlowView : public QWidget {
  Q_OBJECT

 public:
  // `subscriptions` is the plans page's repository (the one `flowConfig` names);
  // `openPasswordReset` pushes the reset page for the account page's sign-in card.
  AuthenticatedHomeFlowView(AuthenticatedHomeFlowConfig flowConfig,
                            std::shared_ptr<SubscriptionRepository> subscriptions,
                            std::function<void(QString email)> openPasswordReset,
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
  std::function<void(QString email)> _openPasswordReset;
  std::unique_ptr<AuthenticatedHomeFlow> _flow;
  WindowsDesktopShell* _shell;
  QPointer<QWidget> _page;
  std::optional<HomeFlowStep> _pageStep;
  QString _pageKey;
  QPointer<UpdateScope> _scope;
};
