/*
 * Reads the service's issue answer into a peer identifier plus a profile, and writes the pair back
 * as JSON. The profile's own members are left to RealityConfig in both directions.
 */
#include "features/vpn/domain/issued_config.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/utils/json_fields.h"

IssuedConfig IssuedConfig::fromJson(const nlohmann::json& json) {
  const auto data = json.find("data");
  // A "data" member that is not an object is ignored and the top level is read instead. The
  // reference aliases the caller's JSON, so nothing is copied.
  const nlohmann::json& payload = data != json.end() && data->is_object() ? *data : json;
  const auto config = payload.find("config");
  if (config == payload.end() || !config->is_object()) {
    throw FormatException(QStringLiteral("Missing Reality config payload."));
  }
  std::optional<QString> peerId = firstString(payload, {"peer_id", "peerId"});
  if (!peerId || peerId->isEmpty()) {
    throw FormatException(QStringLiteral("Missing peer id payload."));
  }
  return IssuedConfig(std::move(*peerId), RealityConfig::fromJson(*config));
}

nlohmann::ordered_json IssuedConfig::toJson() const {
  nlohmann::ordered_json json;
  json["peer_id"] = _peerId.toStdString();
  json["config"] = _config.toJson();
  return json;
}
