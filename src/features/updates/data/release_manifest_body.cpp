/*
 * Decodes manifest bytes to text, then to JSON, and lets DesktopAppRelease::fromJson judge the
 * content.
 */
#include "features/updates/data/release_manifest_body.h"

#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/network/json_text.h"

DesktopAppRelease readReleaseManifest(const QByteArray& body, const QString& downloadHost,
                                      const ReleasePlatform& platform) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(body);
  nlohmann::json decoded;
  try {
    // hasError() counts only after the decoding above has run. This throw is caught just below, so
    // bad UTF-8 and bad JSON give the same message.
    if (utf8.hasError()) throw FormatException(QStringLiteral("Invalid UTF-8"));
    decoded = parseJsonText(text);
  } catch (const FormatException&) {
    throw FormatException(QStringLiteral("Invalid release JSON"));
  }
  if (!decoded.is_object()) throw FormatException(QStringLiteral("Invalid release JSON"));
  return DesktopAppRelease::fromJson(decoded, downloadHost, platform);
}
