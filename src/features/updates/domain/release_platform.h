#pragma once

#include <QString>

// What a release manifest must say for one platform: Windows installers ("/releases/windows/",
// an .exe) or Linux packages ("/releases/linux/", a .deb). Same shape, same rules otherwise.
struct ReleasePlatform {
  QString name;                 // the manifest's "platform"
  QString applicationId;        // the manifest's "applicationId"
  QString manifestPath;         // on the web host
  QString downloadPathPattern;  // the whole path of "downloadUrl", as a regular expression
  QString rejection;            // the format error of a manifest that breaks a rule

  static ReleasePlatform forWindows();
  static ReleasePlatform forLinux();
  // The platform this program was built for.
  static ReleasePlatform current();
};
