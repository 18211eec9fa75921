#pragma once

#include <QString>

// The four top-level routes, in this order. `register_` carries a trailing underscore because
// the plain word is reserved in C++.
enum class AppRoute { splash, home, login, register_ };

// An immutable holder of one route.
struct AppRoutePath {
  AppRoute route = AppRoute::splash;
  friend bool operator==(const AppRoutePath&, const AppRoutePath&) = default;
};

// The route's name, which keys its page.
QString appRouteName(AppRoute route);

// Converts between route texts and routes. Only the path is compared, exactly.
class AppRouteInformationParser {
 public:
  // "/splash", "/login", "/register", and every other path the home route.
  static AppRoutePath parseRouteInformation(const QString& location);
  static QString restoreRouteInformation(AppRoutePath path);
};
