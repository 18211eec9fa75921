// Prints the user's proxy settings as a fresh process sees them: GSettings' keyfile backend
// caches what it read, so a test process does not notice what the programs it starts change.
// Lines: the enable value, the server, the auto-config URL; "absent" for a missing value.
// Given three arguments in the same form, it first writes them as the user would ("keep" leaves
// a value as it is).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/proxy/gsettings_proxy_settings_linux.h"

namespace {

bool Put(yunfan::GSettingsProxySettings& settings, yunfan::ProxyTextSetting setting,
         const std::string& value) {
  if (value == "keep") return true;
  return value == "absent" ? settings.DeleteText(setting) : settings.WriteText(setting, value);
}

}  // namespace

int main(int argc, char** argv) {
  yunfan::GSettingsProxySettings settings;
  if (argc == 4) {
    const std::string enable = argv[1];
    const bool written = (enable == "absent" ? settings.DeleteProxyEnable()
                                             : settings.WriteProxyEnable(static_cast<std::uint32_t>(
                                                   std::strtoul(enable.c_str(), nullptr, 10)))) &&
                         Put(settings, yunfan::ProxyTextSetting::kProxyServer, argv[2]) &&
                         Put(settings, yunfan::ProxyTextSetting::kAutoConfigUrl, argv[3]);
    if (!written) return 1;
  }
  const auto enable = settings.ReadProxyEnable();
  const auto server = settings.ReadText(yunfan::ProxyTextSetting::kProxyServer);
  const auto auto_config = settings.ReadText(yunfan::ProxyTextSetting::kAutoConfigUrl);
  std::printf("%s\n%s\n%s\n", enable ? std::to_string(*enable).c_str() : "absent",
              server ? server->c_str() : "absent", auto_config ? auto_config->c_str() : "absent");
  return 0;
}
