/*
 * Holds the fixed manifest rules for Windows and Linux as plain values, so that one reader can
 * serve both platforms by being handed a different set.
 */
#include "features/updates/domain/release_platform.h"

// The character class has no slash, so a matching file lies directly in the folder:
// "yunfan-windows-1.2.0.exe" fits, "yunfan-windows-1/2.exe" does not.
ReleasePlatform ReleasePlatform::forWindows() {
  return {.name = QStringLiteral("windows"),
          .applicationId = QStringLiteral("win.yunfan.client"),
          .manifestPath = QStringLiteral("/releases/windows/latest.json"),
          .downloadPathPattern =
              QStringLiteral("/releases/windows/yunfan-windows-[A-Za-z0-9.+-]+\\.exe"),
          .rejection = QStringLiteral("Invalid Windows release manifest")};
}

ReleasePlatform ReleasePlatform::forLinux() {
  return {
      .name = QStringLiteral("linux"),
      .applicationId = QStringLiteral("linux.yunfan.client"),
      .manifestPath = QStringLiteral("/releases/linux/latest.json"),
      .downloadPathPattern = QStringLiteral("/releases/linux/yunfan-linux-[A-Za-z0-9.+-]+\\.deb"),
      .rejection = QStringLiteral("Invalid Linux release manifest")};
}
