#pragma once

#include <QByteArray>
#include <QString>

#include "features/updates/domain/desktop_app_release.h"

// Reads the body of `platform`'s release manifest whose download must come from `downloadHost`.
// Raises FormatException "Invalid release JSON" for a body that is not a UTF-8 JSON object, or
// the manifest's own rejection.
DesktopAppRelease readReleaseManifest(const QByteArray& body, const QString& downloadHost,
                                      const ReleasePlatform& platform);
