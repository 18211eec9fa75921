#include "engine/proxy/gsettings_proxy_settings_linux.h"

#include <gio/gio.h>

#include <array>
#include <charconv>
#include <memory>

#include "engine/platform/glib_owners_linux.h"

namespace yunfan {
namespace {

constexpr char kSchema[] = "org.gnome.system.proxy";
constexpr std::array<const char*, 3> kModes = {"none", "manual", "auto"};
constexpr std::array<const char*, 2> kSchemes = {"http", "https"};

using Settings = UniqueGSettings;
using Variant = UniqueGVariant;

// The proxy settings, or null when the schema is not installed (g_settings_new would abort).
Settings OpenProxySettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  const UniqueGSettingsSchema schema(g_settings_schema_source_lookup(source, kSchema, TRUE));
  if (schema == nullptr) return nullptr;
  return Settings(g_settings_new(kSchema));
}

Settings Child(GSettings* settings, const char* name) {
  return Settings(g_settings_get_child(settings, name));
}

bool HasUserValue(GSettings* settings, const char* key) {
  return Variant(g_settings_get_user_value(settings, key)) != nullptr;
}

std::string GetString(GSettings* settings, const char* key) {
  const UniqueGString value(g_settings_get_string(settings, key));
  return std::string(value.get());
}

// Writes go through the backend at once; a value that does not read back was not stored.
bool SetString(GSettings* settings, const char* key, const std::string& value) {
  if (!g_settings_set_string(settings, key, value.c_str())) return false;
  g_settings_sync();
  return GetString(settings, key) == value;
}

bool SetInt(GSettings* settings, const char* key, int value) {
  if (!g_settings_set_int(settings, key, value)) return false;
  g_settings_sync();
  return g_settings_get_int(settings, key) == value;
}

bool Reset(GSettings* settings, const char* key) {
  g_settings_reset(settings, key);
  g_settings_sync();
  return !HasUserValue(settings, key);
}

// "HOST:PORT" with a port of 0..65535; the host may itself hold colons (IPv6).
bool ParseHostPort(std::string_view text, std::string* host, int* port) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const auto digits = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *port);
  if (error != std::errc() || end != digits.data() + digits.size() || *port < 0 || *port > 65535) {
    return false;
  }
  *host = std::string(text.substr(0, colon));
  return true;
}

std::optional<std::string> ReadServer(GSettings* settings) {
  std::string server;
  for (const char* scheme : kSchemes) {
    const auto child = Child(settings, scheme);
    if (!HasUserValue(child.get(), "host") && !HasUserValue(child.get(), "port")) continue;
    if (!server.empty()) server += ';';
    server += std::string(scheme) + "=" + GetString(child.get(), "host") + ":" +
              std::to_string(g_settings_get_int(child.get(), "port"));
  }
  if (server.empty()) return std::nullopt;
  return server;
}

// Accepts what ReadServer produces: each scheme at most once; a missing one is reset.
bool WriteServer(GSettings* settings, std::string_view value) {
  std::array<std::optional<std::pair<std::string, int>>, kSchemes.size()> parts;
  while (!value.empty()) {
    const auto end = value.find(';');
    const auto part = value.substr(0, end);
    value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
    const auto equals = part.find('=');
    if (equals == std::string_view::npos) return false;
    std::size_t index = 0;
    while (index < kSchemes.size() && part.substr(0, equals) != kSchemes[index]) ++index;
    if (index == kSchemes.size() || parts[index]) return false;
    std::string host;
    int port = 0;
    if (!ParseHostPort(part.substr(equals + 1), &host, &port)) return false;
    parts[index].emplace(std::move(host), port);
  }
  for (std::size_t index = 0; index < kSchemes.size(); ++index) {
    const auto child = Child(settings, kSchemes[index]);
    const bool written = parts[index] ? SetString(child.get(), "host", parts[index]->first) &&
                                            SetInt(child.get(), "port", parts[index]->second)
                                      : Reset(child.get(), "host") && Reset(child.get(), "port");
    if (!written) return false;
  }
  return true;
}

}  // namespace

bool GSettingsProxySettings::CanReadAndWrite() {
  const auto settings = OpenProxySettings();
  if (!settings) return false;
  for (const char* scheme : kSchemes) {
    const auto child = Child(settings.get(), scheme);
    if (!g_settings_is_writable(child.get(), "host") ||
        !g_settings_is_writable(child.get(), "port")) {
      return false;
    }
  }
  return g_settings_is_writable(settings.get(), "mode") &&
         g_settings_is_writable(settings.get(), "autoconfig-url");
}

std::optional<std::uint32_t> GSettingsProxySettings::ReadProxyEnable() {
  const auto settings = OpenProxySettings();
  if (!settings || !HasUserValue(settings.get(), "mode")) return std::nullopt;
  const std::string mode = GetString(settings.get(), "mode");
  for (std::uint32_t value = 0; value < kModes.size(); ++value) {
    if (mode == kModes[value]) return value;
  }
  return std::nullopt;
}

bool GSettingsProxySettings::WriteProxyEnable(std::uint32_t value) {
  const auto settings = OpenProxySettings();
  return settings && value < kModes.size() && SetString(settings.get(), "mode", kModes[value]);
}

bool GSettingsProxySettings::DeleteProxyEnable() {
  const auto settings = OpenProxySettings();
  return settings && Reset(settings.get(), "mode");
}

std::optional<std::string> GSettingsProxySettings::ReadText(ProxyTextSetting setting) {
  const auto settings = OpenProxySettings();
  if (!settings) return std::nullopt;
  if (setting == ProxyTextSetting::kProxyServer) return ReadServer(settings.get());
  if (!HasUserValue(settings.get(), "autoconfig-url")) return std::nullopt;
  return GetString(settings.get(), "autoconfig-url");
}

bool GSettingsProxySettings::WriteText(ProxyTextSetting setting, std::string_view value) {
  const auto settings = OpenProxySettings();
  if (!settings) return false;
  if (setting == ProxyTextSetting::kProxyServer) return WriteServer(settings.get(), value);
  return SetString(settings.get(), "autoconfig-url", std::string(value));
}

bool GSettingsProxySettings::DeleteText(ProxyTextSetting setting) {
  const auto settings = OpenProxySettings();
  if (!settings) return false;
  if (setting == ProxyTextSetting::kProxyServer) return WriteServer(settings.get(), "");
  return Reset(settings.get(), "autoconfig-url");
}

void GSettingsProxySettings::NotifySettingsChanged() {
  // Applications watch GSettings themselves; only make sure nothing is still queued.
  g_settings_sync();
}

std::unique_ptr<UserProxySettings> CreateUserProxySettings() {
  return std::make_unique<GSettingsProxySettings>();
}

}  // namespace yunfan
