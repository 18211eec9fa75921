/*
 * Maps routes to page names, and to location texts and back. Parsing has a fallback, while the
 * reverse covers each route, so a route turned into text parses back to itself.
 */
#include "app/router/app_route.h"

#include <QUrl>

QString appRouteName(AppRoute route) {
  switch (route) {
    case AppRoute::splash:
      return QStringLiteral("splash");
    case AppRoute::home:
      return QStringLiteral("home");
    case AppRoute::login:
      return QStringLiteral("login");
    case AppRoute::register_:
      return QStringLiteral("register");
  }
  return {};
}

AppRoutePath AppRouteInformationParser::parseRouteInformation(const QString& location) {
  // Query and fragment are dropped here: "/login?x=1" gives login, while "/login/" matches none of
  // the listed paths and gives home.
  const QString path = QUrl(location).path();
  if (path == QLatin1String("/splash")) return {AppRoute::splash};
  if (path == QLatin1String("/login")) return {AppRoute::login};
  if (path == QLatin1String("/register")) return {AppRoute::register_};
  return {AppRoute::home};
}

QString AppRouteInformationParser::restoreRouteInformation(AppRoutePath path) {
  switch (path.route) {
    case AppRoute::splash:
      return QStringLiteral("/splash");
    case AppRoute::home:
      return QStringLiteral("/");
    case AppRoute::login:
      return QStringLiteral("/login");
    case AppRoute::register_:
      return QStringLiteral("/register");
  }
  return QStringLiteral("/");
}
