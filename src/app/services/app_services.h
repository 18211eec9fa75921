#pragma once

#include <QString>
#include <chrono>
#include <memory>

class AuthController;
class CountriesRepository;
class FlowNavigator;
class InstallationIdentity;
class RedeemRepository;
class RegionPreferenceStore;
class SecureStore;
class SubscriptionRepository;
class VpnRepository;
struct AuthenticatedHomeFlowConfig;
namespace yunfan {
class BinaryMessenger;
}  // namespace yunfan

// What the composition root is built from.
struct AppSettings {
  QString accountBaseUrl;
  std::shared_ptr<SecureStore> secureStore;
  // The desktop program's bridge; must outlive the root. Null where no program hosts the
  // application (the signed-in flow then has no VPN platform).
  yunfan::BinaryMessenger* messenger = nullptr;
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(15);
};

// The product's settings: the configured account-service base URL, the platform's secure store
// and the desktop program's bridge.
AppSettings defaultAppSettings(yunfan::BinaryMessenger* messenger);

// The application's composition root: the one session controller of the process and every
// repository the pages need, made once and kept until the process ends. The router and the
// signed-in flow take what their pages show from here; nothing else makes them.
class AppServices {
 public:
  explicit AppServices(AppSettings settings);
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  const AppSettings& settings() const { return _settings; }
  AuthController& authController() const { return *_authController; }

  // Starts restoring the stored session without waiting for it; only the first call does.
  void startRestoringSession();

  std::shared_ptr<SubscriptionRepository> subscriptions() const { return _subscriptions; }
  // The signed-in flow's inputs over these services, pushing its pages on `navigator`.
  AuthenticatedHomeFlowConfig homeFlowConfig(FlowNavigator& navigator) const;

 private:
  AppSettings _settings;
  std::unique_ptr<AuthController> _authController;
  std::unique_ptr<CountriesRepository> _countries;
  std::shared_ptr<SubscriptionRepository> _subscriptions;
  std::unique_ptr<RedeemRepository> _redeem;
  std::unique_ptr<RegionPreferenceStore> _regions;
  std::unique_ptr<VpnRepository> _vpn;
  std::unique_ptr<InstallationIdentity> _identity;
  bool _restoreStarted = false;
};
