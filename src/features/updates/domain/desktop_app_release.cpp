/*
 * Checks a release manifest field by field and builds a DesktopAppRelease once the whole of it has
 * passed. The small helpers fetch and type-check members and throw Rejected at the first broken
 * rule. fromJson, the way in, turns that into a FormatException with the platform's own text, so
 * callers cannot tell which rule failed.
 */
#include "features/updates/domain/desktop_app_release.h"

#include <QRegularExpression>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"

namespace {

constexpr qint64 kMaxVersionCode = 2100000000;
constexpr qsizetype kMaxVersionNameLength = 161;
constexpr qsizetype kMaxNotes = 20;
constexpr qsizetype kMaxNoteLength = 500;

// A broken rule; fromJson turns it into the platform's format error.
struct Rejected {};

[[noreturn]] void reject() {
  throw Rejected{};
}

// Returns a reference into `json`, which must outlive it. A key holding null counts as present and
// is left to the caller's type check.
const nlohmann::json& member(const nlohmann::json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end()) reject();
  return *found;
}

QString stringMember(const nlohmann::json& json, const char* key) {
  const nlohmann::json& value = member(json, key);
  if (!value.is_string()) reject();
  return QString::fromStdString(value.get_ref<const std::string&>());
}

// Only a signed-range integer; an unsigned beyond it is outside every accepted range anyway.
qint64 integerMember(const nlohmann::json& json, const char* key) {
  const nlohmann::json& value = member(json, key);
  if (!value.is_number_integer()) reject();
  // nlohmann also counts unsigned values as integers, and 2^63 would turn negative in a qint64.
  // Clamped to INT64_MAX, such a versionCode still exceeds its maximum and is rejected.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return INT64_MAX;
  }
  return value.get<qint64>();
}

void requireString(const nlohmann::json& json, const char* key, const char* expected) {
  const nlohmann::json& value = member(json, key);
  if (!value.is_string() || value != expected) reject();
}

// The installer may come only from our own download host, over HTTPS, at the one path shape we
// publish; anything else in a manifest would point the user at someone else's file.
void requireDownloadUrl(const QString& text, const QString& downloadHost,
                        const QString& pathPattern) {
  const QRegularExpression path(QRegularExpression::anchoredPattern(pathPattern));
  // StrictMode refuses a malformed URL instead of repairing it.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https")) reject();
  // The empty check matters when downloadHost is empty too, as the two would otherwise compare
  // equal.
  if (url.host().isEmpty() || url.host() != downloadHost.toLower()) reject();
  // port() is -1 when the URL names none, so even an explicit 443 is rejected.
  if (!url.userInfo().isEmpty() || url.port() != -1) reject();
  if (url.hasQuery() || url.hasFragment()) reject();
  // Matched in encoded form, so an escaped slash stays %2F and cannot pass for a path separator.
  if (!path.match(url.path(QUrl::FullyEncoded)).hasMatch()) reject();
}

DesktopAppRelease readRelease(const nlohmann::json& json, const QString& downloadHost,
                              const ReleasePlatform& platform) {
  // Anchored as a whole: "$" alone would also accept a trailing newline.
  static const QRegularExpression kSha256(
      QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
  if (!json.is_object()) reject();

  const nlohmann::json& schemaVersion = member(json, "schemaVersion");
  // Numbers compare by value, so 1.0 passes as well as 1, while the string "1" does not.
  if (!schemaVersion.is_number() || schemaVersion != 1) reject();
  requireString(json, "platform", platform.name.toStdString().c_str());
  requireString(json, "applicationId", platform.applicationId.toStdString().c_str());

  const qint64 versionCode = integerMember(json, "versionCode");
  if (versionCode < 1 || versionCode > kMaxVersionCode) reject();
  const QString versionName = stringMember(json, "versionName");
  if (versionName.isEmpty() || versionName.size() > kMaxVersionNameLength) reject();
  // Size and checksum must be well formed for the manifest to pass, but neither is handed to the
  // release built below.
  if (integerMember(json, "sizeBytes") <= 0) reject();
  if (!kSha256.match(stringMember(json, "sha256")).hasMatch()) reject();

  const nlohmann::json& notes = member(json, "releaseNotes");
  // An empty list is accepted; one with more than 20 notes rejects the manifest rather than being
  // cut short.
  if (!notes.is_array() || std::ssize(notes) > kMaxNotes) reject();
  QStringList releaseNotes;
  for (const nlohmann::json& note : notes) {
    if (!note.is_string()) reject();
    QString text = QString::fromStdString(note.get_ref<const std::string&>());
    if (text.size() > kMaxNoteLength) reject();
    releaseNotes.append(std::move(text));
  }

  requireDownloadUrl(stringMember(json, "downloadUrl"), downloadHost, platform.downloadPathPattern);
  return DesktopAppRelease(versionName, versionCode, std::move(releaseNotes));
}

}  // namespace

DesktopAppRelease DesktopAppRelease::fromJson(const nlohmann::json& json,
                                              const QString& downloadHost,
                                              const ReleasePlatform& platform) {
  try {
    return readRelease(json, downloadHost, platform);
  } catch (const Rejected&) {
    throw FormatException(platform.rejection);
  }
}
