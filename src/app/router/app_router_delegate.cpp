/*
 * Decides which top-level route is shown and builds its page. Route requests and session changes
 * both end in `_syncWithAuthState`, which runs the guard over the session state, the requested
 * route and the shown one, stores the result and emits `changed`. A navigator made by `build`
 * listens to that signal and calls back into `_buildRoute` for the new page. The request is kept
 * apart from the shown route, so it can still take effect when the session state changes later.
 */
#include "app/router/app_router_delegate.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

#include "app/flow/session_scope.h"
#include "app/home/authenticated_home_flow_view.h"
#include "app/router/app_navigator.h"
#include "app/services/app_services.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/presentation/login_screen.h"
#include "features/auth/presentation/register_screen.h"
#include "features/auth/presentation/splash_screen.h"
#include "features/vpn/platform/tunnel_recovery_query.h"

namespace {

// The splash learns once whether the previous connection ended abnormally.
QCoro::Task<void> tellRecoveryRequired(QPointer<SplashScreen> page,
                                       yunfan::BinaryMessenger* messenger) {
  // The splash may be replaced while the answer is awaited, so the pointer is checked afterwards.
  const bool required = co_await askTunnelRecoveryRequired(messenger);
  if (page) page->setRecoveryRequired(required);
}

}  // namespace

AppRouterDelegate::AppRouterDelegate(AppServices& services, QObject* parent)
    : QObject(parent), _services(services) {
  connect(&_services.authController(), &AuthController::changed, this,
          &AppRouterDelegate::_syncWithAuthState);
  // Settles the first route from the session's present state, before a navigator can connect.
  _syncWithAuthState();
}

AppRouterDelegate::~AppRouterDelegate() = default;

void AppRouterDelegate::setInitialRoutePath(AppRoutePath path) {
  setNewRoutePath(path);
}

void AppRouterDelegate::setNewRoutePath(AppRoutePath path) {
  _requestedPath = path;
  _syncWithAuthState();
}

void AppRouterDelegate::goTo(AppRoute route) {
  setNewRoutePath({route});
}

// A settled session decides alone, except that a signed-out user may choose registration over
// login. While authenticating or after an error the shown page tends to stay: a failed sign-in
// with login shown and requested stays on login, and an error with home shown stays on home once
// bootstrapping is over.
AppRoute AppRouterDelegate::_guardRoute(const AuthState& state, bool isBootstrapping,
                                        AppRoute requested, AppRoute shown) {
  switch (state.status) {
    case AuthStatus::unauthenticated:
      return requested == AppRoute::register_ ? AppRoute::register_ : AppRoute::login;
    case AuthStatus::authenticated:
      return AppRoute::home;
    case AuthStatus::authenticating:
    case AuthStatus::error:
      break;
  }
  if (isBootstrapping) return AppRoute::splash;
  if (shown != AppRoute::home && (requested == AppRoute::login || requested == AppRoute::register_))
    return requested;
  // Once bootstrapping ends the splash must not remain: shown splash with home requested gives
  // login.
  if (shown == AppRoute::splash) return AppRoute::login;
  return shown;
}

void AppRouterDelegate::_syncWithAuthState() {
  const AuthController& auth = _services.authController();
  const AppRoute resolved =
      _guardRoute(auth.state(), auth.isBootstrapping(), _requestedPath.route, _currentPath.route);
  if (resolved != _currentPath.route) _currentPath = {resolved};
  // Reaching home answers the request: a registration asked for before signing in must not
  // send the user to the registration page again when they sign out later.
  if (resolved == AppRoute::home) _requestedPath = {AppRoute::home};
  emit changed();
}

void AppRouterDelegate::_handleDidRemovePage(AppRoute removed) {
  if (removed != _currentPath.route) return;
  if (removed == AppRoute::home || removed == AppRoute::splash) return;
  // For a signed-out user, closing registration turns the request into home, which the guard
  // answers with login.
  _requestedPath = {AppRoute::home};
  _syncWithAuthState();
}

AppNavigator* AppRouterDelegate::build(QWidget* parent) {
  return new AppNavigator(*this, parent);
}

QWidget* AppRouterDelegate::_buildRoute(AppRoute route, AppNavigator& navigator) {
  AuthController& auth = _services.authController();
  QPointer<AppNavigator> host(&navigator);
  const QString baseUrl = _services.settings().accountBaseUrl;
  // The reset page is pushed over the sign-in page and closes itself.
  auto openReset = [host, baseUrl](const QString& email) {
    if (host) host->pushPasswordReset(baseUrl, email);
  };
  switch (route) {
    case AppRoute::splash: {
      QPointer<AuthController> controller(&auth);
      auto* splash = new SplashScreen(auth, [controller] {
        if (controller) controller->bootstrap();
      });
      // The task is not awaited; it runs on by itself and fills in the answer when it comes.
      tellRecoveryRequired(splash, _services.settings().messenger);
      return splash;
    }
    case AppRoute::home: {
      return new AuthenticatedHomeFlowView(_services.homeFlowConfig(navigator),
                                           _services.subscriptions(), openReset);
    }
    case AppRoute::login:
      return new LoginScreen(
          auth, [this] { goTo(AppRoute::register_); }, openReset);
    case AppRoute::register_:
      return new RegisterScreen(auth, [this] { goTo(AppRoute::login); });
  }
  return nullptr;
}
