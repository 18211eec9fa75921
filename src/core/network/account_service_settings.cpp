/*
 * Reads the environment afresh on each call and strips every trailing slash.
 */
#include "core/network/account_service_settings.h"

QString accountServiceBaseUrl() {
  QString url = qEnvironmentVariable("YUNFAN_ACCOUNT_BASE_URL");
  if (url.isEmpty()) url = QStringLiteral(YUNFAN_DEFAULT_ACCOUNT_BASE_URL);
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}
