/*
 * Maps the three proxy values onto GSettings keys. Each public call except the partial-write check
 * and the notification opens the settings afresh, then goes through small helpers that write, sync
 * and read back. The server text takes a longer path: the child keys of both schemes are gathered
 * into endpoints and composed, or parsed and written key by key. That write is not atomic, so the
 * partial-write check compares endpoints key by key to recognise an interrupted one.
 */
#include "engine/proxy/gsettings_proxy_settings_linux.h"

#include <gio/gio.h>

#include <array>
#include <memory>

#include "engine/platform/fault_point.h"
#include "engine/platform/glib_owners_linux.h"
#include "engine/proxy/gnome_proxy_server.h"

namespace yunfan {
namespace {

constexpr char kSchema[] = "org.gnome.system.proxy";
// The position is the number callers read and write, so reordering would change what an already
// saved number means.
constexpr std::array<const char*, 3> kModes = {"none", "manual", "auto"};

using Settings = UniqueGSettings;
using Variant = UniqueGVariant;

// The proxy settings, or null when the schema is not installed (g_settings_new would abort).
Settings OpenProxySettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  // TRUE also searches the parent sources, so a schema installed in another data directory is
  // found.
  const UniqueGSettingsSchema schema(g_settings_schema_source_lookup(source, kSchema, TRUE));
  if (schema == nullptr) return nullptr;
  return Settings(g_settings_new(kSchema));
}

Settings Child(GSettings* settings, const char* name) {
  return Settings(g_settings_get_child(settings, name));
}

// Tells a key set by the user from one on its default, even when both hold the same value;
// g_settings_get_string alone cannot.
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
  // Also catches a value with an embedded NUL: c_str() ends there, so the shorter stored text
  // differs from `value`.
  return GetString(settings, key) == value;
}

bool SetInt(GSettings* settings, const char* key, int value) {
  if (!g_settings_set_int(settings, key, value)) return false;
  g_settings_sync();
  return g_settings_get_int(settings, key) == value;
}

// g_settings_reset returns nothing, so the absence of a user value is the sign of success. A key
// that never had one passes too.
bool Reset(GSettings* settings, const char* key) {
  g_settings_reset(settings, key);
  g_settings_sync();
  return !HasUserValue(settings, key);
}

std::optional<std::string> ReadServer(GSettings* settings) {
  GnomeProxyEndpoints endpoints;
  for (std::size_t index = 0; index < kGnomeProxySchemes.size(); ++index) {
    const auto child = Child(settings, kGnomeProxySchemes[index]);
    if (HasUserValue(child.get(), "host")) endpoints[index].host = GetString(child.get(), "host");
    if (HasUserValue(child.get(), "port")) {
      endpoints[index].port = g_settings_get_int(child.get(), "port");
    }
  }
  return ComposeGnomeProxyServer(endpoints);
}

// Accepts what ReadServer produces and puts every key back as it was, own value or default.
bool WriteServer(GSettings* settings, std::string_view value) {
  // The whole text is parsed before the first write, so a malformed one changes no key.
  const auto endpoints = ParseGnomeProxyServer(value);
  if (!endpoints) return false;
  for (std::size_t index = 0; index < kGnomeProxySchemes.size(); ++index) {
    if (index > 0) YUNFAN_FAULT_POINT("proxy-server-half-written");
    const auto child = Child(settings, kGnomeProxySchemes[index]);
    const GnomeProxyEndpoint& endpoint = (*endpoints)[index];
    // The && chain stops at the first key that fails. Keys already written keep their new values,
    // as nothing here rolls them back.
    const bool written =
        (endpoint.host ? SetString(child.get(), "host", *endpoint.host)
                       : Reset(child.get(), "host")) &&
        (endpoint.port ? SetInt(child.get(), "port", *endpoint.port) : Reset(child.get(), "port"));
    if (!written) return false;
  }
  return true;
}

// The keys of an absent text are all at their defaults, as an empty one.
std::optional<GnomeProxyEndpoints> Endpoints(const std::optional<std::string>& text) {
  return ParseGnomeProxyServer(text.value_or(""));
}

}  // namespace

// Covers every key this class writes, since a single locked one would make some later write or
// reset fail.
bool GSettingsProxySettings::CanReadAndWrite() {
  const auto settings = OpenProxySettings();
  if (!settings) return false;
  for (const char* scheme : kGnomeProxySchemes) {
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
  // "manual" is found at index 1 and returned as 1; a mode outside the table ends as nullopt.
  for (std::uint32_t value = 0; value < kModes.size(); ++value) {
    if (mode == kModes[value]) return value;
  }
  return std::nullopt;
}

bool GSettingsProxySettings::WriteProxyEnable(std::uint32_t value) {
  const auto settings = OpenProxySettings();
  // The range test must come before the lookup: 3 is refused without reading past kModes.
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
  // The copy supplies the terminating NUL that a string_view does not promise and the C call
  // needs.
  return SetString(settings.get(), "autoconfig-url", std::string(value));
}

bool GSettingsProxySettings::DeleteText(ProxyTextSetting setting) {
  const auto settings = OpenProxySettings();
  if (!settings) return false;
  // An empty text parses to endpoints without values, so WriteServer resets host and port of both
  // schemes.
  if (setting == ProxyTextSetting::kProxyServer) return WriteServer(settings.get(), "");
  return Reset(settings.get(), "autoconfig-url");
}

bool GSettingsProxySettings::IsPartlyWritten(ProxyTextSetting setting,
                                             const std::optional<std::string>& current,
                                             const std::optional<std::string>& before,
                                             const std::optional<std::string>& target) {
  if (current == before || current == target) return true;
  if (setting != ProxyTextSetting::kProxyServer) return false;
  const auto now = Endpoints(current);
  const auto from = Endpoints(before);
  const auto to = Endpoints(target);
  // A text that does not parse has no keys to compare, so only the exact match above could have
  // accepted it.
  if (!now || !from || !to) return false;
  for (std::size_t index = 0; index < now->size(); ++index) {
    const GnomeProxyEndpoint& key = (*now)[index];
    // Each key may come from either side independently. With before "http=a:1" and target
    // "http=b:2;https=b:2", current "http=b:1" passes: the host is the target's, the port and the
    // absent https keys are from before. "http=c:1" fails, since neither side has host c.
    if ((key.host != (*from)[index].host && key.host != (*to)[index].host) ||
        (key.port != (*from)[index].port && key.port != (*to)[index].port)) {
      return false;
    }
  }
  return true;
}

void GSettingsProxySettings::NotifySettingsChanged() {
  // Applications watch GSettings themselves; only make sure nothing is still queued.
  g_settings_sync();
}

// Succeeds even without the schema, because nothing is opened until a method is called.
std::unique_ptr<UserProxySettings> CreateUserProxySettings() {
  return std::make_unique<GSettingsProxySettings>();
}

}  // namespace yunfan
