// Prints the user's proxy settings as a fresh process sees them: GSettings' keyfile backend
// caches what it read, so a test process does not notice what the programs it starts change.
// Lines: the enable value, the server, the auto-config URL; "absent" for a missing value.

#include <cstdio>

#include "engine/proxy/gsettings_proxy_settings_linux.h"

int main() {
  yunfan::GSettingsProxySettings settings;
  const auto enable = settings.ReadProxyEnable();
  const auto server = settings.ReadText(yunfan::ProxyTextSetting::kProxyServer);
  const auto auto_config = settings.ReadText(yunfan::ProxyTextSetting::kAutoConfigUrl);
  std::printf("%s\n%s\n%s\n", enable ? std::to_string(*enable).c_str() : "absent",
              server ? server->c_str() : "absent", auto_config ? auto_config->c_str() : "absent");
  return 0;
}
