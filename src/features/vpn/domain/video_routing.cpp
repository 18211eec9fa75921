/*
 * Validates and holds the video-routing block of a profile. tryParse() checks the version and the
 * list sizes first, then each domain, then each outbound, and gives up on the whole block at the
 * first defect. Outbounds pass a strict check of their own before RealityConfig::fromJson() builds
 * them, because that reader does not check ranges or patterns. Every refusal is an empty optional,
 * so the caller can go on without the block.
 */
#include "features/vpn/domain/video_routing.h"

#include <QRegularExpression>
#include <QSet>
#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "features/vpn/domain/reality_config.h"

namespace {

constexpr qsizetype kMaximumDomains = 32;
constexpr qsizetype kMaximumOutbounds = 2;
constexpr qsizetype kMaximumDomainLength = 253;
constexpr qsizetype kMaximumFieldLength = 255;

// Anchored at the very end: "$" alone would also accept a value with a trailing line break.
QRegularExpression wholeValue(const char* pattern) {
  return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
}

bool matches(const QString& value, const QRegularExpression& expression) {
  return expression.match(value).hasMatch();
}

// Needs at least one dot; each label has 1 to 63 characters and no hyphen at either end, and the
// last one is made of letters only. "localhost", "Example.com" and a name with a trailing dot all
// fail. The expression is built once, on first use, and then shared.
const QRegularExpression& domainPattern() {
  static const QRegularExpression pattern =
      wholeValue(R"((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63})");
  return pattern;
}

const QRegularExpression& uuidPattern() {
  static const QRegularExpression pattern =
      wholeValue("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  return pattern;
}

// 43 characters of unpadded URL-safe Base64 holding exactly 32 bytes.
const QRegularExpression& publicKeyPattern() {
  // 43 characters carry 258 bits, two more than 32 bytes need. The last character must therefore
  // have its two lowest bits clear, which leaves the 16 letters and digits whose Base64 value is a
  // multiple of four (A is 0, E is 4, 8 is 60).
  static const QRegularExpression pattern = wholeValue("[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]");
  return pattern;
}

// Up to eight bytes in hexadecimal.
const QRegularExpression& shortIdPattern() {
  // Digits come in pairs, so "ab" passes and "abc" fails. The empty text passes too, which lets
  // the default of an absent short id through.
  static const QRegularExpression pattern = wholeValue("(?:[0-9a-fA-F]{2}){0,8}");
  return pattern;
}

bool isDomain(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const QString domain = QString::fromStdString(value.get_ref<const std::string&>());
  // The pattern limits single labels but not the whole name: four labels of 63 letters with three
  // dots make 255 characters, which match the pattern and are refused by the length.
  return domain.size() <= kMaximumDomainLength && matches(domain, domainPattern());
}

// Both bounds are inclusive and `highest` must not be negative, as it is cast to unsigned.
// Floating-point numbers are refused, even 443.0.
bool isIntegerInRange(const nlohmann::json& value, std::int64_t lowest, std::int64_t highest) {
  // Has to come first, because is_number_integer() is also true for unsigned values. Comparing
  // with `highest` as unsigned before the signed cast keeps a huge value from turning negative.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(highest) &&
           static_cast<std::int64_t>(value.get<std::uint64_t>()) >= lowest;
  }
  if (!value.is_number_integer()) return false;
  const auto number = value.get<std::int64_t>();
  return number >= lowest && number <= highest;
}

// A required text member: a string that is not blank and at most 255 characters long.
std::optional<QString> requiredText(const nlohmann::json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  QString text = QString::fromStdString(member->get_ref<const std::string&>());
  // Trimming serves only the blank test; the text is returned with its outer spaces. The length
  // counts UTF-16 units.
  if (text.size() > kMaximumFieldLength || text.trimmed().isEmpty()) return std::nullopt;
  return text;
}

// An optional text member: `fallback` when absent or null, nothing when of another type.
std::optional<QString> optionalText(const nlohmann::json& object, const char* key,
                                    const char* fallback) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return QString::fromLatin1(fallback);
  if (!member->is_string()) return std::nullopt;
  return QString::fromStdString(member->get_ref<const std::string&>());
}

// Compares exactly, so "Chrome" is not known.
bool isKnownFingerprint(const QString& fingerprint) {
  static const QSet<QString> kFingerprints = {
      QStringLiteral("chrome"),    QStringLiteral("firefox"), QStringLiteral("safari"),
      QStringLiteral("ios"),       QStringLiteral("android"), QStringLiteral("edge"),
      QStringLiteral("360"),       QStringLiteral("qq"),      QStringLiteral("random"),
      QStringLiteral("randomized")};
  return kFingerprints.contains(fingerprint);
}

// Accepts an endpoint only if every member checked here is well formed, then lets RealityConfig
// read the same object again. The texts fetched here serve the checks alone and are not passed on.
std::optional<RealityConfig> outboundFrom(const nlohmann::json& object) {
  // The mere presence of the key refuses the endpoint, even with a null value. This is what ends
  // the mutual recursion between tryParse() and RealityConfig::fromJson().
  if (!object.is_object() || object.contains("video_routing")) return std::nullopt;
  const auto port = object.find("port");
  if (port == object.end() || !isIntegerInRange(*port, 1, 65535)) return std::nullopt;
  if (!requiredText(object, "address") || !requiredText(object, "sni")) return std::nullopt;

  const std::optional<QString> uuid = requiredText(object, "uuid");
  if (!uuid || !matches(*uuid, uuidPattern())) return std::nullopt;
  const std::optional<QString> publicKey = requiredText(object, "public_key");
  if (!publicKey || !matches(*publicKey, publicKeyPattern())) return std::nullopt;
  const std::optional<QString> shortId = optionalText(object, "short_id", "");
  if (!shortId || !matches(*shortId, shortIdPattern())) return std::nullopt;
  const std::optional<QString> fingerprint = optionalText(object, "fingerprint", "chrome");
  if (!fingerprint || !isKnownFingerprint(*fingerprint)) return std::nullopt;
  // A member of the wrong type yields an empty optional, which differs from any text, so this
  // comparison refuses it along with other values.
  if (optionalText(object, "network", "tcp") != QLatin1String("tcp") ||
      optionalText(object, "security", "reality") != QLatin1String("reality") ||
      optionalText(object, "encryption", "none") != QLatin1String("none")) {
    return std::nullopt;
  }
  const std::optional<QString> flow = optionalText(object, "flow", "");
  if (!flow || (!flow->isEmpty() && *flow != QLatin1String("xtls-rprx-vision"))) {
    return std::nullopt;
  }

  // Turns the reader's format error into an empty result, as tryParse() reports defects without
  // raising.
  try {
    return RealityConfig::fromJson(object);
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

}  // namespace

VideoRouting::VideoRouting(QStringList domains, std::vector<RealityConfig> outbounds)
    : _domains(std::move(domains)), _outbounds(std::move(outbounds)) {}
// These members are defaulted here rather than in the header, where RealityConfig is only
// forward-declared: copying or destroying the vector needs the complete type. The two classes
// contain each other, since RealityConfig holds an optional VideoRouting, and the vector is what
// makes that possible.
VideoRouting::VideoRouting(const VideoRouting&) = default;
VideoRouting::VideoRouting(VideoRouting&&) noexcept = default;
VideoRouting& VideoRouting::operator=(const VideoRouting&) = default;
VideoRouting& VideoRouting::operator=(VideoRouting&&) noexcept = default;
VideoRouting::~VideoRouting() = default;

std::optional<VideoRouting> VideoRouting::tryParse(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto version = value.find("version");
  // A range of 1 to 1 means exactly the integer 1; 1.0 and "1" are refused.
  if (version == value.end() || !isIntegerInRange(*version, 1, 1)) return std::nullopt;
  const auto domains = value.find("domains");
  // The limit applies before duplicates are removed, so 33 entries are refused even if they repeat
  // one name.
  if (domains == value.end() || !domains->is_array() || domains->empty() ||
      static_cast<qsizetype>(domains->size()) > kMaximumDomains) {
    return std::nullopt;
  }
  const auto outbounds = value.find("outbounds");
  if (outbounds == value.end() || !outbounds->is_array() || outbounds->empty() ||
      static_cast<qsizetype>(outbounds->size()) > kMaximumOutbounds) {
    return std::nullopt;
  }

  QStringList uniqueDomains;
  for (const nlohmann::json& domain : *domains) {
    if (!isDomain(domain)) return std::nullopt;
    QString text = QString::fromStdString(domain.get_ref<const std::string&>());
    // Keeps the order of first appearance: a, b, a becomes a, b.
    if (!uniqueDomains.contains(text)) uniqueDomains.append(std::move(text));
  }
  std::vector<RealityConfig> endpoints;
  for (const nlohmann::json& outbound : *outbounds) {
    std::optional<RealityConfig> endpoint = outboundFrom(outbound);
    // One bad endpoint discards the whole block, not just itself.
    if (!endpoint) return std::nullopt;
    endpoints.push_back(std::move(*endpoint));
  }
  return VideoRouting(std::move(uniqueDomains), std::move(endpoints));
}

nlohmann::ordered_json VideoRouting::toJson() const {
  nlohmann::ordered_json json;
  // The version is not stored, because tryParse() accepts no other.
  json["version"] = 1;
  json["domains"] = nlohmann::ordered_json::array();
  for (const QString& domain : _domains) json["domains"].push_back(domain.toStdString());
  json["outbounds"] = nlohmann::ordered_json::array();
  for (const RealityConfig& outbound : _outbounds) json["outbounds"].push_back(outbound.toJson());
  return json;
}

// Order counts: the same domains in another sequence compare as different.
bool operator==(const VideoRouting& left, const VideoRouting& right) {
  return left._domains == right._domains && left._outbounds == right._outbounds;
}
