#include "app/app.h"

#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QLocale>
#include <QUrl>

#include "app/router/app_navigator.h"
#include "app/router/app_router_delegate.h"
#include "app/startup.h"
#include "core/device/installation_identity.h"
#include "features/auth/domain/auth_controller.h"
#include "features/countries/data/countries_repository.h"
#include "features/countries/data/region_preference_store.h"
#include "features/redeem/data/redeem_repository.h"
#include "features/subscriptions/data/subscription_repository.h"
#include "features/updates/data/release_hosts.h"
#include "features/updates/presentation/update_gate.h"
#include "features/vpn/data/vpn_repository.h"
#include "features/vpn/platform/windows_vpn_platform.h"
#include "shared/theme/app_theme.h"

AppRouter::AppRouter(AppSettings settings) {
  _authController = sharedAuthController();
  if (_authController == nullptr) {
    _ownAuthController =
        std::make_unique<AuthController>(settings.accountBaseUrl, settings.secureStore);
    _authController = _ownAuthController.get();
  }
  const QString& base = settings.accountBaseUrl;
  _countries = std::make_unique<CountriesRepository>(base);
  _subscriptions = std::make_shared<SubscriptionRepository>(base, settings.secureStore);
  _redeem = std::make_unique<RedeemRepository>(base);
  _regions = std::make_unique<RegionPreferenceStore>(settings.secureStore);
  _vpn = std::make_unique<VpnRepository>(base);
  _identity = std::make_unique<InstallationIdentity>(settings.secureStore);

  AppRouterDelegateConfig config;
  config.authController = _authController;
  config.countriesRepository = _countries.get();
  config.redeemRepository = _redeem.get();
  config.regionPreferenceStore = _regions.get();
  config.subscriptionRepository = _subscriptions;
  config.vpnRepository = _vpn.get();
  config.installationIdentity = _identity.get();
  config.baseUrl = base;
  config.messenger = settings.messenger;
  if (settings.messenger != nullptr) {
    config.vpnPlatformFactory = [messenger = settings.messenger, store = settings.secureStore] {
      return createDefaultVpnPlatform(*messenger, store);
    };
  }
  _routerDelegate = std::make_unique<AppRouterDelegate>(std::move(config));
}

AppRouter::~AppRouter() = default;

App::App(AppSettings settings) : _settings(std::move(settings)) {}

App::~App() = default;

AppRouter& App::router() {
  if (!_router) _router = std::make_unique<AppRouter>(_settings);
  return *_router;
}

void App::configure(QApplication& application) {
  theme::apply(application);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

QWidget* App::build(QWidget* parent) {
  AppRouterDelegate& delegate = router().routerDelegate();
  AppNavigator* navigator = delegate.build();
  navigator->setWindowTitle(QStringLiteral("云帆 VPN"));
  const ReleaseHosts hosts = configuredReleaseHosts();
  UpdateGate::Inputs inputs;
  inputs.navigator = navigator;
  inputs.child = navigator;
  inputs.routerDelegate = &delegate;
  inputs.isReady = [&delegate] { return delegate.currentPath().route != AppRoute::splash; };
  inputs.collaborators = UpdateController::Collaborators::standard(_settings.secureStore, hosts);
  QUrl download(hosts.webOrigin + QLatin1Char('/'));
  download.setFragment(QStringLiteral("download"));
  inputs.downloadPage = download;
  auto* gate = new UpdateGate(std::move(inputs), parent);
  gate->setWindowTitle(QStringLiteral("云帆 VPN"));
  return gate;
}
