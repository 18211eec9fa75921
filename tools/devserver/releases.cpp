/*
 * Stores the one announced release in the settings table and renders it as a JSON manifest per
 * platform or as an HTML page. SetRelease checks all its input first and then writes three rows;
 * ReleaseManifest and DownloadPage read them back on each call, so a change shows in the next
 * answer. Both build links through DownloadUrl, so the page and the manifests agree on the file
 * name.
 */
#include "releases.h"

#include <nlohmann/json.hpp>
#include <regex>

#include "crypto.h"
#include "database.h"
#include "service_error.h"

namespace yunfan::devserver {

namespace {

// SetRelease repeats these three limits as digits in its messages, so change the text along with
// the number.
constexpr std::int64_t kMaxVersionCode = 2100000000;
constexpr std::size_t kMaxNotes = 20;
constexpr std::size_t kMaxNoteBytes = 500;
// A plausible installer size; nothing is downloaded from this server.
constexpr std::int64_t kInstallerBytes = 48 * 1024 * 1024;

// A row that was never written yields the fallback. A new database, for example, has seeded rows
// for the version code and name but none for the notes, so the manifest shows an empty list.
std::string Setting(Context& context, const char* name, const std::string& fallback) {
  Statement row = context.database.Query("SELECT value FROM settings WHERE name = ?", name);
  return row.Step() ? row.Text(0) : fallback;
}

// The name is the table's primary key, so a second write replaces the value instead of adding a
// row.
void PutSetting(Context& context, const char* name, const std::string& value) {
  context.database.Execute(
      "INSERT INTO settings (name, value) VALUES (?, ?) "
      "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
      name, value);
}

struct PlatformNames {
  const char* name;            // "platform", and the folder and file name part
  const char* application_id;  // "applicationId"
  const char* extension;       // of the download
};

// Whatever is not kWindows gets the Linux names, so a third platform would need its own branch
// here.
PlatformNames NamesOf(ReleasePlatform platform) {
  return platform == ReleasePlatform::kWindows
             ? PlatformNames{"windows", "win.yunfan.client", ".exe"}
             : PlatformNames{"linux", "linux.yunfan.client", ".deb"};
}

// For Linux and version 0.0.1 the path is /releases/linux/yunfan-linux-0.0.1.deb. Nothing is
// escaped here; a caller that writes HTML does that itself.
std::string DownloadUrl(Context& context, ReleasePlatform platform,
                        const std::string& version_name) {
  const PlatformNames names = NamesOf(platform);
  return "https://" + context.options.download_host + "/releases/" + names.name + "/yunfan-" +
         names.name + "-" + version_name + names.extension;
}

// Each input byte is looked at once, so the '&' of an added entity is not escaped again. Bytes of
// multi-byte UTF-8 characters match none of the cases and pass unchanged. The single quote is
// kept, so attributes holding the result need double quotes.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

nlohmann::json ReleaseManifest(Context& context, ReleasePlatform platform) {
  const PlatformNames names = NamesOf(platform);
  const std::string name = Setting(context, "release_version_name", "0.0.1");
  // The notes are stored as JSON text. Text that does not parse throws here, and the route then
  // answers 500.
  nlohmann::json notes = nlohmann::json::parse(Setting(context, "release_notes", "[]"));
  // The hash is computed from a label such as "yunfan-linux-0.0.1", not from a file.
  return {{"schemaVersion", 1},
          {"platform", names.name},
          {"applicationId", names.application_id},
          {"versionCode", std::stoll(Setting(context, "release_version_code", "1"))},
          {"versionName", name},
          {"sizeBytes", kInstallerBytes},
          {"sha256", TokenHash(std::string("yunfan-") + names.name + "-" + name)},
          {"releaseNotes", notes},
          {"downloadUrl", DownloadUrl(context, platform, name)}};
}

void SetRelease(Context& context, std::int64_t version_code, const std::string& version_name,
                const std::vector<std::string>& release_notes) {
  // regex_match tests the whole name. A slash, space or percent sign is refused, so the name stays
  // within one segment of the download URL.
  static const std::regex kName("[A-Za-z0-9.+-]{1,64}");
  if (version_code < 1 || version_code > kMaxVersionCode) {
    throw ServiceError(422, "invalid_version_code",
                       "\"version_code\" must be from 1 to 2100000000.");
  }
  if (!std::regex_match(version_name, kName)) {
    throw ServiceError(422, "invalid_version_name",
                       "\"version_name\" must be 1 to 64 letters, digits, '.', '+' or '-'.");
  }
  if (release_notes.size() > kMaxNotes) {
    throw ServiceError(422, "invalid_release_notes", "At most 20 release notes.");
  }
  for (const std::string& note : release_notes) {
    // The limit counts bytes: at three UTF-8 bytes per Chinese character, 166 of them fit.
    if (note.size() > kMaxNoteBytes) {
      throw ServiceError(422, "invalid_release_notes", "A release note holds at most 500 bytes.");
    }
  }
  // Writing starts after the last check because the route commits even when a ServiceError is
  // thrown; a refusal between two writes would leave half a release.
  PutSetting(context, "release_version_code", std::to_string(version_code));
  PutSetting(context, "release_version_name", version_name);
  PutSetting(context, "release_notes", nlohmann::json(release_notes).dump());
}

std::string DownloadPage(Context& context) {
  const std::string version_name = Setting(context, "release_version_name", "0.0.1");
  // The links are built from the raw name and escaped as a whole, so nothing is escaped twice.
  const std::string name = EscapeHtml(version_name);
  const std::string windows_url =
      EscapeHtml(DownloadUrl(context, ReleasePlatform::kWindows, version_name));
  const std::string linux_url =
      EscapeHtml(DownloadUrl(context, ReleasePlatform::kLinux, version_name));
  return "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
         "<title>云帆 VPN</title></head><body>\n"
         "<header><h1>云帆 VPN</h1><p>Development web host (yunfan_devserver).</p></header>\n"
         "<section id=\"download\"><h2>下载</h2><p>Windows " +
         name + "</p><p><a href=\"" + windows_url + "\">" + windows_url + "</a></p><p>Linux " +
         name + "</p><p><a href=\"" + linux_url + "\">" + linux_url +
         "</a></p></section>\n</body></html>\n";
}

}  // namespace yunfan::devserver
