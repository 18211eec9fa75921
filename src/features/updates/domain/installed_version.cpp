/*
 * Turns the version name and build number fixed at build time into a comparable value, with the
 * number parsed strictly as decimal.
 */
#include "features/updates/domain/installed_version.h"

#include "core/errors/format_exception.h"

InstalledVersion InstalledVersion::parse(QString versionName, const QString& buildNumber) {
  bool ok = false;
  const qint64 number = buildNumber.toLongLong(&ok, 10);
  // An empty text, "12a" and 9223372036854775808 all fail here.
  if (!ok) {
    throw FormatException(QStringLiteral("Invalid build number \"%1\"").arg(buildNumber));
  }
  return InstalledVersion{std::move(versionName), number};
}

InstalledVersion InstalledVersion::current() {
  return parse(QStringLiteral(YUNFAN_VERSION_NAME), QStringLiteral(YUNFAN_BUILD_NUMBER));
}
