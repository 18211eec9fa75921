/*
 * Builds the frame of the user interface from the composition root. App owns the services and
 * makes its router from them on first use. The router's delegate supplies the navigator, and
 * build() puts that navigator inside the update gate, which becomes the outer widget.
 */
#include "app/app.h"

#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QLocale>
#include <QUrl>

#include "app/router/app_navigator.h"
#include "app/router/app_router_delegate.h"
#include "features/updates/data/release_hosts.h"
#include "features/updates/presentation/update_gate.h"
#include "shared/theme/app_theme.h"

AppRouter::AppRouter(AppServices& services)
    : _services(services), _routerDelegate(std::make_unique<AppRouterDelegate>(services)) {}

// Defined here because the header only forward-declares AppRouterDelegate, and unique_ptr needs
// the complete type to delete it.
AppRouter::~AppRouter() = default;

AuthController& AppRouter::authController() const {
  return _services.authController();
}

App::App(AppSettings settings) : _services(std::make_unique<AppServices>(std::move(settings))) {}

App::~App() = default;

AppRouter& App::router() {
  if (!_router) _router = std::make_unique<AppRouter>(*_services);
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
  // The delegate is captured by reference and belongs to this App's router, so the App must
  // outlive the gate. Readiness begins once the current route is no longer the splash page.
  inputs.isReady = [&delegate] { return delegate.currentPath().route != AppRoute::splash; };
  inputs.collaborators =
      UpdateController::Collaborators::standard(_services->settings().secureStore, hosts);
  // The path slash goes in before the fragment, so the address ends in "/#download".
  QUrl download(hosts.webOrigin + QLatin1Char('/'));
  download.setFragment(QStringLiteral("download"));
  inputs.downloadPage = download;
  auto* gate = new UpdateGate(std::move(inputs), parent);
  gate->setWindowTitle(QStringLiteral("云帆 VPN"));
  return gate;
}
