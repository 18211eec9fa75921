#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include "features/updates/domain/app_release.h"

// The latest Windows release as its manifest describes it. Immutable.
class DesktopAppRelease : public AppRelease {
 public:
  DesktopAppRelease(QString versionName, qint64 versionCode, QStringList releaseNotes)
      : AppRelease(std::move(versionName), versionCode), _releaseNotes(std::move(releaseNotes)) {}

  // Reads a release manifest whose download must come from `downloadHost`; raises
  // FormatException "Invalid Windows release manifest" when any rule is broken.
  static DesktopAppRelease fromJson(const nlohmann::json& json, const QString& downloadHost);

  // At most 20 notes in manifest order.
  const QStringList& releaseNotes() const { return _releaseNotes; }

 private:
  QStringList _releaseNotes;
};
