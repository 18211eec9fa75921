#include "app/router/app_router_delegate.h"

#include <qcoro/qcorotask.h>

#include "app/home/authenticated_home_flow_view.h"
#include "app/router/app_navigator.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/presentation/login_screen.h"
#include "features/auth/presentation/register_screen.h"
#include "features/auth/presentation/splash_screen.h"
#include "features/vpn/platform/tunnel_recovery_query.h"

namespace {

// The splash learns once whether the previous connection ended abnormally.
QCoro::Task<void> tellRecoveryRequired(QPointer<SplashScreen> page,
                                       yunfan::BinaryMessenger* messenger) {
  const bool required = co_await askTunnelRecoveryRequired(messenger);
  if (page) page->setRecoveryRequired(required);
}

}  // namespace

AppRouterDelegate::AppRouterDelegate(AppRouterDelegateConfig config, QObject* parent)
    : QObject(parent), _config(std::move(config)) {
  connect(_config.authController, &AuthController::changed, this,
          &AppRouterDelegate::_syncWithAuthState);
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
  if (shown == AppRoute::splash) return AppRoute::login;
  return shown;
}

void AppRouterDelegate::_syncWithAuthState() {
  const AuthController& auth = *_config.authController;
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
  _requestedPath = {AppRoute::home};
  _syncWithAuthState();
}

AppNavigator* AppRouterDelegate::build(QWidget* parent) {
  return new AppNavigator(*this, parent);
}

QWidget* AppRouterDelegate::_buildRoute(AppRoute route, AppNavigator& navigator) {
  AuthController& auth = *_config.authController;
  QPointer<AppNavigator> host(&navigator);
  const QString baseUrl = _config.baseUrl;
  // The reset page is pushed over the sign-in page and closes itself.
  auto openReset = [host, baseUrl] {
    if (host) host->pushPasswordReset(baseUrl);
  };
  switch (route) {
    case AppRoute::splash: {
      QPointer<AuthController> controller(&auth);
      auto* splash = new SplashScreen(auth, [controller] {
        if (controller) controller->bootstrap();
      });
      tellRecoveryRequired(splash, _config.messenger);
      return splash;
    }
    case AppRoute::home: {
      AuthenticatedHomeFlowConfig flow;
      flow.authController = _config.authController;
      flow.countriesRepository = _config.countriesRepository;
      flow.regionPreferenceStore = _config.regionPreferenceStore;
      flow.subscriptionRepository = _config.subscriptionRepository.get();
      flow.vpnRepository = _config.vpnRepository;
      flow.redeemRepository = _config.redeemRepository;
      flow.installationIdentity = _config.installationIdentity;
      flow.navigator = &navigator;
      flow.baseUrl = baseUrl;
      flow.vpnPlatformFactory = _config.vpnPlatformFactory;
      return new AuthenticatedHomeFlowView(std::move(flow), _config.subscriptionRepository,
                                           openReset);
    }
    case AppRoute::login:
      return new LoginScreen(
          auth, [this] { goTo(AppRoute::register_); }, openReset);
    case AppRoute::register_:
      return new RegisterScreen(auth, [this] { goTo(AppRoute::login); });
  }
  return nullptr;
}
