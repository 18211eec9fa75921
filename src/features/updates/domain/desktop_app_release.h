#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include "features/updates/domain/app_release.h"
#include "features/updates/domain/release_platform.h"

// The latest release for one platform as its manifest describes it. Immutable.
class DesktopAppRelease : public AppRelease {
 public:
  DesktopAppRelease(QString versionName, qint64 versionCode, QStringList releaseNotes)
      : AppRelease(std::move(versionName), versionCode), _releaseNotes(std::move(releaseNotes)) {}

  // Reads `platform`'s release manifest whose download must come from `downloadHost`; raises
  // FormatException with the platform's rejection ("Invalid Windows release manifest") when any
  // rule is broken.
  static DesktopAppRelease fromJson(const nlohmann::json& json, const QString& downloadHost,
                                    const ReleasePlatform& platform);

  // At most 20 notes in manifest order.
  const QStringList& releaseNotes() const { return _releaseNotes; }

 private:
  QStringList _releaseNotes;
};
