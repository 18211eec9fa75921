/*
 * Implements proxy settings held in memory, with failures a test can switch on per step. Each
 * access first asks Succeeds about its own step and touches the stored value only if that passes,
 * so a failed write or delete changes nothing.
 */
#include "fake_user_proxy_settings.h"

namespace yunfan {
namespace {

using Step = FakeUserProxySettings::Step;

struct TextSteps {
  Step read;
  Step write;
  Step remove;
};

// Turns one text setting into its three failure steps, so the text methods need no branch of their
// own.
TextSteps StepsOf(ProxyTextSetting setting) {
  if (setting == ProxyTextSetting::kProxyServer) {
    return {Step::kReadProxyServer, Step::kWriteProxyServer, Step::kDeleteProxyServer};
  }
  return {Step::kReadAutoConfigUrl, Step::kWriteAutoConfigUrl, Step::kDeleteAutoConfigUrl};
}

}  // namespace

bool FakeUserProxySettings::CanReadAndWrite() {
  return Succeeds(Step::kProbe);
}

std::optional<std::uint32_t> FakeUserProxySettings::ReadProxyEnable() {
  if (!Succeeds(Step::kReadProxyEnable)) return std::nullopt;
  return values.proxy_enable;
}

bool FakeUserProxySettings::WriteProxyEnable(std::uint32_t value) {
  if (!Succeeds(Step::kWriteProxyEnable)) return false;
  values.proxy_enable = value;
  return true;
}

bool FakeUserProxySettings::DeleteProxyEnable() {
  if (!Succeeds(Step::kDeleteProxyEnable)) return false;
  values.proxy_enable.reset();
  return true;
}

std::optional<std::string> FakeUserProxySettings::ReadText(ProxyTextSetting setting) {
  // A failed read gives nullopt, just as an absent value does, so a caller cannot tell them apart
  // by the result.
  if (!Succeeds(StepsOf(setting).read)) return std::nullopt;
  return Text(setting);
}

bool FakeUserProxySettings::WriteText(ProxyTextSetting setting, std::string_view value) {
  if (!Succeeds(StepsOf(setting).write)) return false;
  Text(setting) = std::string(value);
  return true;
}

bool FakeUserProxySettings::DeleteText(ProxyTextSetting setting) {
  if (!Succeeds(StepsOf(setting).remove)) return false;
  Text(setting).reset();
  return true;
}

bool FakeUserProxySettings::Succeeds(Step step) {
  const auto failing = failing_.find(step);
  if (failing == failing_.end()) return true;
  // FailOnce stores 1, which drops to 0 here and is erased, so the next run passes. kForever is
  // never counted down and stays until Heal.
  if (failing->second != kForever && --failing->second == 0) failing_.erase(failing);
  return false;
}

// Returns a reference into values, so WriteText and DeleteText change the stored setting through
// it.
std::optional<std::string>& FakeUserProxySettings::Text(ProxyTextSetting setting) {
  return setting == ProxyTextSetting::kProxyServer ? values.proxy_server : values.auto_config_url;
}

}  // namespace yunfan
