#pragma once

#include <memory>
#include <optional>

#include "engine/proxy/plasma_proxy_keys.h"

namespace yunfan {

// The signed-in user's KDE Plasma proxy settings (kioslaverc's "[Proxy Settings]" group), which
// KDE applications read besides the GNOME settings that GTK applications and Firefox read.
class PlasmaProxySettings {
 public:
  virtual ~PlasmaProxySettings() = default;

  // Whether the session is Plasma, so that a proxy change must reach these settings too.
  virtual bool InUse() = 0;
  // The keys now; nullopt when the file exists but cannot be read.
  virtual std::optional<PlasmaProxyKeys> Read() = 0;
  // Sets the keys as `keys` has them in one atomic replace of the file, every other byte kept;
  // false when nothing was changed.
  virtual bool Write(const PlasmaProxyKeys& keys) = 0;
  // Tells running KDE applications to read the settings again; best effort.
  virtual void NotifySettingsChanged() = 0;
};

// The user's Plasma settings on this platform; null where there is no Plasma.
std::unique_ptr<PlasmaProxySettings> CreatePlasmaProxySettings();

}  // namespace yunfan
