#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class AuthController;
class SecureStore;

// What start-up builds the session controller from.
struct StartupSettings {
  QString accountBaseUrl;
  std::shared_ptr<SecureStore> secureStore;
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(15);
};

// The product's settings: the configured account-service base URL and the platform's secure
// store.
StartupSettings defaultStartupSettings();

// The process-wide session controller: written once by bootstrap(), never cleared while the
// application lives. Null before bootstrap().
AuthController* sharedAuthController();

// Starts the application, in order: the toolkit must be initialised (a QApplication exists);
// creates the one AuthController into sharedAuthController (a second call keeps the first);
// starts restoring the stored session without waiting for it; then runs
// `startUserInterface`, which mounts the application frame.
void bootstrap(StartupSettings settings, const std::function<void()>& startUserInterface);
