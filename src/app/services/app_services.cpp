/*
 * Builds the session controller and the repositories from one settings value and hands them to the
 * router and the signed-in flow. The constructor makes each object once; `homeFlowConfig` then
 * only passes out plain pointers to them, so these services must outlive each flow built from such
 * a config. Restoring the session is a separate step, started after construction.
 */
#include "app/services/app_services.h"

#include <qcoro/qcorotask.h>

#include "app/flow/session_scope.h"
#include "core/device/installation_identity.h"
#include "core/device/platform_secure_store.h"
#include "core/network/account_service_settings.h"
#include "features/auth/domain/auth_controller.h"
#include "features/countries/data/countries_repository.h"
#include "features/countries/data/region_preference_store.h"
#include "features/redeem/data/redeem_repository.h"
#include "features/subscriptions/data/subscription_repository.h"
#include "features/vpn/data/vpn_repository.h"
#include "features/vpn/platform/windows_vpn_platform.h"

AppSettings defaultAppSettings(yunfan::BinaryMessenger* messenger) {
  // The request timeout is left out and keeps its default of 15 seconds.
  return AppSettings{accountServiceBaseUrl(), createPlatformSecureStore(), messenger};
}

AppServices::AppServices(AppSettings settings) : _settings(std::move(settings)) {
  // Refers to the member, since the parameter has already been moved from.
  const QString& base = _settings.accountBaseUrl;
  _authController =
      std::make_unique<AuthController>(base, _settings.secureStore, _settings.requestTimeout);
  _countries = std::make_unique<CountriesRepository>(base);
  _subscriptions = std::make_shared<SubscriptionRepository>(base, _settings.secureStore);
  _redeem = std::make_unique<RedeemRepository>(base);
  _regions = std::make_unique<RegionPreferenceStore>(_settings.secureStore);
  _vpn = std::make_unique<VpnRepository>(base);
  _identity = std::make_unique<InstallationIdentity>(_settings.secureStore);
}

AppServices::~AppServices() = default;

void AppServices::startRestoringSession() {
  if (_restoreStarted) return;
  _restoreStarted = true;
  // Not awaited: the splash shows while the stored session is read and validated.
  _authController->bootstrap();
}

AuthenticatedHomeFlowConfig AppServices::homeFlowConfig(FlowNavigator& navigator) const {
  AuthenticatedHomeFlowConfig flow;
  flow.authController = _authController.get();
  flow.countriesRepository = _countries.get();
  flow.regionPreferenceStore = _regions.get();
  flow.subscriptionRepository = _subscriptions.get();
  flow.vpnRepository = _vpn.get();
  flow.redeemRepository = _redeem.get();
  flow.installationIdentity = _identity.get();
  flow.navigator = &navigator;
  flow.baseUrl = _settings.accountBaseUrl;
  // Without a messenger the factory stays empty. The lambda copies the messenger pointer and a
  // share of the store, so it does not depend on this object, but the messenger must still exist
  // when it runs.
  if (_settings.messenger != nullptr) {
    flow.vpnPlatformFactory = [messenger = _settings.messenger, store = _settings.secureStore] {
      return createDefaultVpnPlatform(*messenger, store);
    };
  }
  return flow;
}
