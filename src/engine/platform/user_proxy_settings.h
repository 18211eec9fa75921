#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace yunfan {

// The two text values that a system proxy change touches.
enum class ProxyTextSetting {
  kProxyServer,    // "ProxyServer"
  kAutoConfigUrl,  // "AutoConfigURL"
};

// The signed-in user's system proxy settings: "ProxyEnable", "ProxyServer" and "AutoConfigURL"
// (the registry on Windows, GSettings on Linux). A value may be absent, which is distinct from
// zero or empty. Texts are UTF-8. Each call stands alone: nothing is cached between calls.
class UserProxySettings {
 public:
  virtual ~UserProxySettings() = default;

  // Whether this user may both read and change the settings; changes nothing.
  virtual bool CanReadAndWrite() = 0;

  // The enable value; nullopt when it is absent, of another type or cannot be read.
  virtual std::optional<std::uint32_t> ReadProxyEnable() = 0;
  // Returns false when the value could not be written.
  virtual bool WriteProxyEnable(std::uint32_t value) = 0;
  // Returns true when the value is gone afterwards, including when it never existed.
  virtual bool DeleteProxyEnable() = 0;

  // The text value; nullopt when it is absent, of another type or cannot be read.
  virtual std::optional<std::string> ReadText(ProxyTextSetting setting) = 0;
  // Returns false when the value could not be written.
  virtual bool WriteText(ProxyTextSetting setting, std::string_view value) = 0;
  // Returns true when the value is gone afterwards, including when it never existed.
  virtual bool DeleteText(ProxyTextSetting setting) = 0;

  // Whether the text `current` can be what writing `target` over `before` leaves behind when the
  // write stops anywhere (a crash): either of the two, or where the platform keeps the value as
  // several keys (GNOME's proxy hosts and ports), any mix of theirs.
  virtual bool IsPartlyWritten(ProxyTextSetting /*setting*/,
                               const std::optional<std::string>& current,
                               const std::optional<std::string>& before,
                               const std::optional<std::string>& target) {
    return current == before || current == target;
  }

  // Tells running programs that the settings changed, where the platform needs telling; the
  // registry backend does so (through WinINet) only for the standard Internet Settings key.
  virtual void NotifySettingsChanged() = 0;
};

// The signed-in user's settings on this platform (the registry or GSettings).
std::unique_ptr<UserProxySettings> CreateUserProxySettings();

}  // namespace yunfan
