#include "engine/proxy/kioslaverc_proxy_settings_linux.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "engine/paths/environment_path_linux.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/glib_owners_linux.h"

namespace yunfan {
namespace {

// Far beyond any real kioslaverc; a larger file is not one to edit.
constexpr std::size_t kMaxFileSize = 1 << 20;

// The file's text: empty when it does not exist, nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::filesystem::path& path, bool* present) {
  if (path.empty()) return std::nullopt;
  JournalStorage::ReadResult read = ReadSmallFile(path, kMaxFileSize);
  *present = read.status == JournalStorage::ReadStatus::kRead;
  switch (read.status) {
    case JournalStorage::ReadStatus::kRead:
      return std::move(read.contents);
    case JournalStorage::ReadStatus::kNotFound:
      return std::string();
    case JournalStorage::ReadStatus::kTooLarge:
    case JournalStorage::ReadStatus::kFailed:
      break;
  }
  return std::nullopt;
}

// A kioslaverc kept as a link into a dotfiles folder stays a link: the link's target is
// replaced.
std::filesystem::path ReplacementTarget(const std::filesystem::path& path) {
  std::error_code error;
  const auto target = std::filesystem::canonical(path, error);
  return error ? path : target;
}

// The session's bus as KDE applications find it. Never GLib's fallback, which may start a bus
// of its own through dbus-launch where a session has none.
std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  const std::filesystem::path runtime = AbsolutePathFromEnvironment("XDG_RUNTIME_DIR");
  std::error_code error;
  if (runtime.empty() || !std::filesystem::exists(runtime / "bus", error)) return {};
  return "unix:path=" + (runtime / "bus").string();
}

}  // namespace

std::filesystem::path KioslavercProxySettings::DefaultPath() {
  std::filesystem::path config = AbsolutePathFromEnvironment("XDG_CONFIG_HOME");
  if (config.empty()) {
    const std::filesystem::path home = AbsolutePathFromEnvironment("HOME");
    if (home.empty()) return {};
    config = home / ".config";
  }
  return config / "kioslaverc";
}

bool KioslavercProxySettings::InUse() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view rest = desktops == nullptr ? std::string_view() : desktops;
  while (!rest.empty()) {
    const auto end = rest.find(':');
    if (rest.substr(0, end) == "KDE") return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::optional<PlasmaProxyKeys> KioslavercProxySettings::Read() {
  bool present = false;
  const std::optional<std::string> file = ReadFile(DefaultPath(), &present);
  if (!file) return std::nullopt;
  PlasmaProxyKeys keys = ReadPlasmaProxyKeys(*file);
  keys.file_present = present;
  return keys;
}

bool KioslavercProxySettings::Write(const PlasmaProxyKeys& keys) {
  const std::filesystem::path path = DefaultPath();
  bool present = false;
  const std::optional<std::string> before = ReadFile(path, &present);
  if (!before) return false;
  const std::string after = WritePlasmaProxyKeys(*before, keys);
  if (after.empty() && !keys.file_present) return RemoveFileIfPresent(path);
  if (present && after == *before) return true;

  const std::filesystem::path target = ReplacementTarget(path);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  struct stat info {};
  const bool had_mode = ::stat(target.c_str(), &info) == 0;
  if (!ReplaceFileAtomically(target, after)) return false;
  // The replacement is private at first; the user's own permissions come back after.
  if (had_mode) ::chmod(target.c_str(), info.st_mode & 07777);
  return true;
}

void KioslavercProxySettings::NotifySettingsChanged() {
  // A connection of its own rather than GLib's shared one, which would keep the first bus
  // address this process ever saw. No bus, no running KDE application to tell.
  const std::string address = SessionBusAddress();
  if (address.empty()) return;
  const auto flags =
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  const std::unique_ptr<GDBusConnection, GObjectUnref> bus(
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
  if (bus == nullptr) return;
  g_dbus_connection_emit_signal(bus.get(), nullptr, "/KIO/Scheduler", "org.kde.KIO.Scheduler",
                                "reparseSlaveConfiguration", g_variant_new("(s)", ""), nullptr);
  g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
}

std::unique_ptr<PlasmaProxySettings> CreatePlasmaProxySettings() {
  return std::make_unique<KioslavercProxySettings>();
}

}  // namespace yunfan
