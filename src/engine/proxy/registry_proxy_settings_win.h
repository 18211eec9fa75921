#pragma once

#include <string>

#include "engine/platform/user_proxy_settings.h"

namespace yunfan {

// The per-user key under HKEY_CURRENT_USER that holds the WinINet proxy settings; the backend
// takes its key as a constructor argument and every product caller passes this one.
inline constexpr wchar_t kInternetSettingsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The user's WinINet proxy values under HKEY_CURRENT_USER\`key`. Every access opens the key
// afresh and closes it at once. DWORDs are read only as REG_DWORD and strings only as REG_SZ
// (trailing NULs dropped); anything else counts as absent. Strings are stored with their NUL.
class RegistryProxySettings final : public UserProxySettings {
 public:
  explicit RegistryProxySettings(std::wstring key) : key_(std::move(key)) {}

  bool CanReadAndWrite() override;
  std::optional<std::uint32_t> ReadProxyEnable() override;
  bool WriteProxyEnable(std::uint32_t value) override;
  bool DeleteProxyEnable() override;
  std::optional<std::string> ReadText(ProxyTextSetting setting) override;
  bool WriteText(ProxyTextSetting setting, std::string_view value) override;
  bool DeleteText(ProxyTextSetting setting) override;
  // Tells running programs through WinINet, only for the standard Internet Settings key.
  void NotifySettingsChanged() override;

 private:
  const std::wstring key_;
};

// Broadcasts WinINet's "settings changed" and "refresh"; kept apart from WinHTTP code because
// the two headers cannot share a translation unit.
void NotifyInternetSettingsChanged();

}  // namespace yunfan
