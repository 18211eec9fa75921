#pragma once

#include <QString>
#include <QtGlobal>

// The build the user runs: its version name and the build number release manifests count in.
struct InstalledVersion {
  QString versionName;
  qint64 buildNumber = 0;

  // Raises FormatException when `buildNumber` is not a decimal integer.
  static InstalledVersion parse(QString versionName, const QString& buildNumber);

  // This program's own version, fixed by the build; raises as parse().
  static InstalledVersion current();
};
