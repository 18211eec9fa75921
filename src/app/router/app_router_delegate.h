#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/router/app_route.h"

class AppNavigator;
class AuthController;
class CountriesRepository;
class InstallationIdentity;
class RedeemRepository;
class RegionPreferenceStore;
class SecureStore;
class SubscriptionRepository;
class VpnRepository;
class WindowsVpnPlatform;
class QWidget;
struct AuthState;
namespace yunfan {
class BinaryMessenger;
}  // namespace yunfan

// What the delegate hands to the pages it builds; everything must outlive the delegate.
struct AppRouterDelegateConfig {
  AuthController* authController = nullptr;
  CountriesRepository* countriesRepository = nullptr;
  RedeemRepository* redeemRepository = nullptr;
  RegionPreferenceStore* regionPreferenceStore = nullptr;
  std::shared_ptr<SubscriptionRepository> subscriptionRepository;
  VpnRepository* vpnRepository = nullptr;
  InstallationIdentity* installationIdentity = nullptr;
  QString baseUrl;
  // The desktop program's bridge; null where no program hosts the application.
  yunfan::BinaryMessenger* messenger = nullptr;
  std::function<std::shared_ptr<WindowsVpnPlatform>()> vpnPlatformFactory;
};

// Holds the requested and the shown top-level route, moves the shown one only through the guard
// whenever the session changes or a route is asked for, and builds the page of the shown route.
// Emits `changed` after every evaluation, also when the shown route stayed.
class AppRouterDelegate : public QObject {
  Q_OBJECT

 public:
  explicit AppRouterDelegate(AppRouterDelegateConfig config, QObject* parent = nullptr);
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

  const AppRouterDelegateConfig& config() const { return _config; }

 signals:
  void changed();

 private:
  void _syncWithAuthState();

  AppRouterDelegateConfig _config;
  AppRoutePath _requestedPath{AppRoute::splash};
  AppRoutePath _currentPath{AppRoute::splash};
};
