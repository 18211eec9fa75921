#pragma once

#include <QString>
#include <QtGlobal>

// A published build of the application: its version name and the build number that orders
// releases. Immutable.
class AppRelease {
 public:
  AppRelease(QString versionName, qint64 versionCode)
      : _versionName(std::move(versionName)), _versionCode(versionCode) {}

  const QString& versionName() const { return _versionName; }
  qint64 versionCode() const { return _versionCode; }

  // Whether this release is later than the installed build `installedBuildNumber`.
  bool isNewerThan(qint64 installedBuildNumber) const {
    return _versionCode > installedBuildNumber;
  }

 private:
  QString _versionName;
  qint64 _versionCode;
};
