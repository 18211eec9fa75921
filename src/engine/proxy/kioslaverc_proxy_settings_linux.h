#pragma once

#include <filesystem>

#include "engine/platform/plasma_proxy_settings.h"

namespace yunfan {

// KDE's proxy settings in "$XDG_CONFIG_HOME/kioslaverc" (else "~/.config/kioslaverc"), edited
// in place as text rather than through KConfig or kwriteconfig: one atomic replace sets all the
// keys at once, and comments, locale keys and every other group stay byte for byte. The
// session is Plasma when XDG_CURRENT_DESKTOP lists "KDE".
class KioslavercProxySettings final : public PlasmaProxySettings {
 public:
  // The file; empty when neither variable gives an absolute folder.
  static std::filesystem::path DefaultPath();

  bool InUse() override;
  std::optional<PlasmaProxyKeys> Read() override;
  bool Write(const PlasmaProxyKeys& keys) override;
  // Emits KIO's "reparseSlaveConfiguration" on the session bus, as KDE's settings module does.
  void NotifySettingsChanged() override;
};

}  // namespace yunfan
