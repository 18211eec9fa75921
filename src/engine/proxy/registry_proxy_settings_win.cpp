/*
 * Reads, writes and deletes the user's proxy values in the Windows registry. Each operation opens
 * the key with just the rights it needs, and the handle's owner closes it when the method returns,
 * so no handle is shared between calls. Text is UTF-8 on the caller's side and UTF-16 in the
 * registry, converted strictly in both directions. Reads report trouble as nullopt, and writes and
 * deletes as false. Changing a value does not announce it: the caller sends the notification once
 * its changes are done.
 */
#include "engine/proxy/registry_proxy_settings_win.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "engine/platform/handles_win.h"

namespace yunfan {
namespace {

constexpr wchar_t kProxyEnable[] = L"ProxyEnable";

const wchar_t* ValueName(ProxyTextSetting setting) {
  return setting == ProxyTextSetting::kProxyServer ? L"ProxyServer" : L"AutoConfigURL";
}

// Gives an empty handle when the key is missing or access is denied, so callers check valid()
// before using it.
UniqueRegistryKey OpenKey(const std::wstring& key, REGSAM access) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, access, &opened) != ERROR_SUCCESS) {
    return {};
  }
  return UniqueRegistryKey(opened);
}

// The first call measures and the second converts. Empty text is handled up front, because the API
// treats a zero length as an error, which would look like invalid UTF-8.
std::optional<std::wstring> Widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
  return wide;
}

// WC_ERR_INVALID_CHARS makes a lone surrogate fail the call, so such text gives nullopt instead of
// a string with replacement characters in it.
std::optional<std::string> Narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// A value that is already gone counts as deleted, so repeating a delete succeeds. A key that
// cannot be opened is still a failure.
bool DeleteValue(const std::wstring& key, const wchar_t* name) {
  const UniqueRegistryKey opened = OpenKey(key, KEY_SET_VALUE);
  if (!opened.valid()) return false;
  const LSTATUS status = ::RegDeleteValueW(opened.get(), name);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace

// Asks for both rights in one open, so a key that can be read but not changed fails here, before
// anything is written.
bool RegistryProxySettings::CanReadAndWrite() {
  return OpenKey(key_, KEY_QUERY_VALUE | KEY_SET_VALUE).valid();
}

std::optional<std::uint32_t> RegistryProxySettings::ReadProxyEnable() {
  const UniqueRegistryKey opened = OpenKey(key_, KEY_QUERY_VALUE);
  if (!opened.valid()) return std::nullopt;
  DWORD value = 0;
  DWORD size = sizeof(value);
  // The type filter makes a value of another registry type fail the call, so it is reported as
  // nullopt.
  if (::RegGetValueW(opened.get(), nullptr, kProxyEnable, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool RegistryProxySettings::WriteProxyEnable(std::uint32_t value) {
  const UniqueRegistryKey opened = OpenKey(key_, KEY_SET_VALUE);
  const DWORD data = value;
  return opened.valid() &&
         ::RegSetValueExW(opened.get(), kProxyEnable, 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof(data)) == ERROR_SUCCESS;
}

bool RegistryProxySettings::DeleteProxyEnable() {
  return DeleteValue(key_, kProxyEnable);
}

std::optional<std::string> RegistryProxySettings::ReadText(ProxyTextSetting setting) {
  const UniqueRegistryKey opened = OpenKey(key_, KEY_QUERY_VALUE);
  if (!opened.valid()) return std::nullopt;
  // REG_SZ only: RRF_NOEXPAND keeps a REG_EXPAND_SZ from passing as one.
  constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_NOEXPAND;
  // This call only asks for the size in bytes. If the value grows before the second call, that
  // call fails and the value reads as nullopt.
  DWORD size = 0;
  if (::RegGetValueW(opened.get(), nullptr, ValueName(setting), kFlags, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size is in bytes: 10 bytes are 5 wide characters, and one spare makes the buffer 6 long.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  DWORD read_size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (::RegGetValueW(opened.get(), nullptr, ValueName(setting), kFlags, nullptr, buffer.data(),
                     &read_size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // `read_size` now holds the bytes actually copied, which include the terminating NUL; the loop
  // below strips it.
  std::wstring_view text(buffer.data(), read_size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  return Narrow(text);
}

bool RegistryProxySettings::WriteText(ProxyTextSetting setting, std::string_view value) {
  // Text that is not valid UTF-8 leaves the stored value untouched, since nothing is written
  // without a successful conversion.
  const auto wide = Widen(value);
  const UniqueRegistryKey opened = OpenKey(key_, KEY_SET_VALUE);
  if (!wide || !opened.valid()) return false;
  // The registry wants bytes, not characters: "ab" takes (2 + 1) * 2 = 6.
  const DWORD size = static_cast<DWORD>((wide->size() + 1) * sizeof(wchar_t));  // with the NUL
  return ::RegSetValueExW(opened.get(), ValueName(setting), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide->c_str()), size) == ERROR_SUCCESS;
}

bool RegistryProxySettings::DeleteText(ProxyTextSetting setting) {
  return DeleteValue(key_, ValueName(setting));
}

void RegistryProxySettings::NotifySettingsChanged() {
  // The key's text is compared exactly, so an object made for another key changes its values
  // without a broadcast.
  if (key_ == kInternetSettingsKey) NotifyInternetSettingsChanged();
}

std::unique_ptr<UserProxySettings> CreateUserProxySettings() {
  return std::make_unique<RegistryProxySettings>(kInternetSettingsKey);
}

}  // namespace yunfan
