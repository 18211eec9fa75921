#include "app/startup.h"

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QPointer>

#include "core/device/platform_secure_store.h"
#include "core/network/account_service_settings.h"
#include "features/auth/domain/auth_controller.h"

namespace {

QPointer<AuthController>& slot() {
  static QPointer<AuthController> controller;
  return controller;
}

}  // namespace

StartupSettings defaultStartupSettings() {
  return StartupSettings{accountServiceBaseUrl(), createPlatformSecureStore()};
}

AuthController* sharedAuthController() {
  return slot().data();
}

void bootstrap(StartupSettings settings, const std::function<void()>& startUserInterface) {
  // The event loop, platform channels and the secure store all need the application object.
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) qFatal("bootstrap() needs a QApplication");

  if (slot().isNull()) {
    // Owned by the application object, so it goes before Qt's own teardown.
    slot() = new AuthController(std::move(settings.accountBaseUrl), std::move(settings.secureStore),
                                settings.requestTimeout, application);
    // Not awaited: the splash shows while the stored session is read and validated.
    slot()->bootstrap();
  }
  if (startUserInterface) startUserInterface();
}
