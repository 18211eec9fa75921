#pragma once

#include <QObject>

#include "app/router/app_route.h"

class AppNavigator;
class AppServices;
class QWidget;
struct AuthState;

// Holds the requested and the shown top-level route, moves the shown one only through the guard
// whenever the session changes or a route is asked for, and builds the page of the shown route.
// Emits `changed` after every evaluation, also when the shown route stayed.
class AppRouterDelegate : public QObject {
  Q_OBJECT

 public:
  // Follows the root's session controller and builds its pages from the root; `services` must
  // outlive the delegate.
  explicit AppRouterDelegate(AppServices& services, QObject* parent = nullptr);
  ~AppRouterDelegate() override;

  AppRoutePath requestedPath() const { return _requestedPath; }
  AppRoutePath currentPath() const { return _currentPath; }

  void setInitialRoutePath(AppRoutePath path);
  void setNewRoutePath(AppRoutePath path);
  void goTo(AppRoute route);

  // The navigator with the shown route's page; the caller owns it. It follows this delegate.
  AppNavigator* build(QWidget* parent = nullptr);
  // The page of `route`, for the navigator.
  QWidget* _buildRoute(AppRoute route, AppNavigator& navigator);
  // The navigator closed the shown page.
  void _handleDidRemovePage(AppRoute removed);

  static AppRoute _guardRoute(const AuthState& state, bool isBootstrapping, AppRoute requested,
                              AppRoute shown);

 signals:
  void changed();

 private:
  void _syncWithAuthState();

  AppServices& _services;
  AppRoutePath _requestedPath{AppRoute::splash};
  AppRoutePath _currentPath{AppRoute::splash};
};
