#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "engine/platform/user_proxy_settings.h"

namespace yunfan {

// The three proxy values as a test sees them; nullopt is an absent value.
struct ProxyValues {
  std::optional<std::uint32_t> proxy_enable;
  std::optional<std::string> proxy_server;
  std::optional<std::string> auto_config_url;

  friend bool operator==(const ProxyValues&, const ProxyValues&) = default;
  friend void PrintTo(const ProxyValues& values, std::ostream* out) {
    *out << '{' << (values.proxy_enable ? std::to_string(*values.proxy_enable) : "absent") << ", "
         << values.proxy_server.value_or("absent") << ", "
         << values.auto_config_url.value_or("absent") << '}';
  }
};

// In-memory proxy settings whose every step can be made to fail.
class FakeUserProxySettings final : public UserProxySettings {
 public:
  enum class Step {
    kProbe,
    kReadProxyEnable,
    kWriteProxyEnable,
    kDeleteProxyEnable,
    kReadProxyServer,
    kWriteProxyServer,
    kDeleteProxyServer,
    kReadAutoConfigUrl,
    kWriteAutoConfigUrl,
    kDeleteAutoConfigUrl,
  };

  // Makes `step` fail from now on, or only the next time it runs.
  void Fail(Step step) { failing_[step] = kForever; }
  void FailOnce(Step step) { failing_[step] = 1; }
  void Heal(Step step) { failing_.erase(step); }

  bool CanReadAndWrite() override;
  std::optional<std::uint32_t> ReadProxyEnable() override;
  bool WriteProxyEnable(std::uint32_t value) override;
  bool DeleteProxyEnable() override;
  std::optional<std::string> ReadText(ProxyTextSetting setting) override;
  bool WriteText(ProxyTextSetting setting, std::string_view value) override;
  bool DeleteText(ProxyTextSetting setting) override;
  void NotifySettingsChanged() override { ++notifications; }

  ProxyValues values;
  int notifications = 0;

 private:
  static constexpr int kForever = -1;

  bool Succeeds(Step step);
  std::optional<std::string>& Text(ProxyTextSetting setting);

  std::map<Step, int> failing_;  // step to the number of failures left, or kForever
};

}  // namespace yunfan
