#pragma once

#include "engine/platform/user_proxy_settings.h"

namespace yunfan {

// The user's proxy settings in GSettings ("org.gnome.system.proxy"), seen as the three values
// the controller and its journal work with:
// - "ProxyEnable": the "mode" key; 0 "none", 1 "manual", 2 "auto"; absent while it has no
//   user value (the schema default rules).
// - "ProxyServer": "http=HOST:PORT;https=HOST:PORT" from the http and https children, composed
//   so that writing it back restores every key exactly (`ComposeGnomeProxyServer`); absent when
//   no host or port has a user value.
// - "AutoConfigURL": the "autoconfig-url" key; absent while it has no user value.
// Deleting resets to the schema default. Every write is read back, because some backends drop
// writes while reporting success. Without the schema every access fails.
class GSettingsProxySettings final : public UserProxySettings {
 public:
  bool CanReadAndWrite() override;
  std::optional<std::uint32_t> ReadProxyEnable() override;
  bool WriteProxyEnable(std::uint32_t value) override;
  bool DeleteProxyEnable() override;
  std::optional<std::string> ReadText(ProxyTextSetting setting) override;
  bool WriteText(ProxyTextSetting setting, std::string_view value) override;
  bool DeleteText(ProxyTextSetting setting) override;
  // The server's hosts and ports are written one key at a time: each may be either's.
  bool IsPartlyWritten(ProxyTextSetting setting, const std::optional<std::string>& current,
                       const std::optional<std::string>& before,
                       const std::optional<std::string>& target) override;
  void NotifySettingsChanged() override;
};

}  // namespace yunfan
