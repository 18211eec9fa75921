#pragma once

#include <memory>

#include "app/router/app_route.h"
#include "app/services/app_services.h"

class AppRouterDelegate;
class AuthController;
class QApplication;
class QWidget;

// The router over the composition root; lives as long as the process.
class AppRouter {
 public:
  // Takes the root's one session controller and repositories; `services` must outlive it.
  explicit AppRouter(AppServices& services);
  ~AppRouter();
  AppRouter(const AppRouter&) = delete;
  AppRouter& operator=(const AppRouter&) = delete;

  AppRouterDelegate& routerDelegate() const { return *_routerDelegate; }
  static AppRouteInformationParser routeInformationParser() { return {}; }
  AuthController& authController() const;

 private:
  AppServices& _services;
  std::unique_ptr<AppRouterDelegate> _routerDelegate;
};

// The root of the user interface: the composition root, one router over it made the first time
// it is needed, and the frame built around it: title, theme, locale and the update gate around
// every page.
class App {
 public:
  explicit App(AppSettings settings);
  ~App();

  AppServices& services() const { return *_services; }
  AppRouter& router();
  // The frame: the router's navigator inside the update gate. The caller owns the widget.
  QWidget* build(QWidget* parent = nullptr);

  // The frame's application-wide settings: the light theme from the seed colour and the
  // English (United States) locale.
  static void configure(QApplication& application);

 private:
  std::unique_ptr<AppServices> _services;
  std::unique_ptr<AppRouter> _router;
};
