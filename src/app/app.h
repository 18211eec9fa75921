#pragma once

#include <QString>
#include <memory>

#include "app/router/app_route.h"

class AppRouterDelegate;
class AuthController;
class CountriesRepository;
class InstallationIdentity;
class QApplication;
class QWidget;
class RedeemRepository;
class RegionPreferenceStore;
class SecureStore;
class SubscriptionRepository;
class VpnRepository;
namespace yunfan {
class BinaryMessenger;
}  // namespace yunfan

// What the router's repositories and pages are built from.
struct AppSettings {
  QString accountBaseUrl;
  std::shared_ptr<SecureStore> secureStore;
  // The desktop program's bridge; must outlive the router.
  yunfan::BinaryMessenger* messenger = nullptr;
};

// The router with every repository the screens need; lives as long as the process.
class AppRouter {
 public:
  // Takes the session controller start-up made, or makes one (without restoring) when there is
  // none.
  explicit AppRouter(AppSettings settings);
  ~AppRouter();
  AppRouter(const AppRouter&) = delete;
  AppRouter& operator=(const AppRouter&) = delete;

  AppRouterDelegate& routerDelegate() const { return *_routerDelegate; }
  static AppRouteInformationParser routeInformationParser() { return {}; }
  AuthController& authController() const { return *_authController; }

 private:
  std::unique_ptr<AuthController> _ownAuthController;
  AuthController* _authController;
  std::unique_ptr<CountriesRepository> _countries;
  std::shared_ptr<SubscriptionRepository> _subscriptions;
  std::unique_ptr<RedeemRepository> _redeem;
  std::unique_ptr<RegionPreferenceStore> _regions;
  std::unique_ptr<VpnRepository> _vpn;
  std::unique_ptr<InstallationIdentity> _identity;
  std::unique_ptr<AppRouterDelegate> _routerDelegate;
};

// The root of the user interface: one router, made the first time it is needed, and the frame
// built around it: title, theme, locale and the update gate around every page.
class App {
 public:
  explicit App(AppSettings settings);
  ~App();

  AppRouter& router();
  // The frame: the router's navigator inside the update gate. The caller owns the widget.
  QWidget* build(QWidget* parent = nullptr);

  // The frame's application-wide settings: the light theme from the seed colour and the
  // English (United States) locale.
  static void configure(QApplication& application);

 private:
  AppSettings _settings;
  std::unique_ptr<AppRouter> _router;
};
