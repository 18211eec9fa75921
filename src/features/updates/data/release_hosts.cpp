/*
 * Settles the two release hosts from environment or build defaults and brings them into one form
 * for URL building and comparison.
 */
#include "features/updates/data/release_hosts.h"

#include <QUrl>

namespace {

QString setting(const char* variable, const char* compiledDefault) {
  const QString value = qEnvironmentVariable(variable).trimmed();
  return value.isEmpty() ? QString::fromUtf8(compiledDefault) : value;
}

}  // namespace

ReleaseHosts configuredReleaseHosts() {
  QString origin = setting("YUNFAN_WEB_HOST", YUNFAN_DEFAULT_WEB_HOST);
  if (!origin.contains(QLatin1String("://"))) origin.prepend(QLatin1String("https://"));
  while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);

  QString download = setting("YUNFAN_DOWNLOAD_HOST", YUNFAN_DEFAULT_DOWNLOAD_HOST);
  // Reduces a full URL to its host name, dropping scheme, port and path, to match what
  // QUrl::host() gives.
  if (download.contains(QLatin1String("://"))) download = QUrl(download).host();
  return ReleaseHosts{origin, download.toLower()};
}
