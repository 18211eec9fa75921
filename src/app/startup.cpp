#include "app/startup.h"

#include <QCoreApplication>

#include "app/services/app_services.h"

void bootstrap(AppServices& services, const std::function<void()>& startUserInterface) {
  // The event loop, platform channels and the secure store all need the application object.
  if (QCoreApplication::instance() == nullptr) qFatal("bootstrap() needs a QApplication");
  services.startRestoringSession();
  if (startUserInterface) startUserInterface();
}
