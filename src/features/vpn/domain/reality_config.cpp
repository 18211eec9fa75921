/*
 * Converts one server profile between JSON and its field set. Reading first collects the five
 * required members, then overlays the optional ones on the defaults, and finally hands any
 * video-routing block to VideoRouting. That parser calls back into fromJson() for its own
 * endpoints, but refuses endpoints that carry a block, so the nesting stops after one level.
 */
#include "features/vpn/domain/reality_config.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/utils/json_fields.h"

RealityConfig RealityConfig::fromJson(const nlohmann::json& json) {
  std::optional<QString> address = firstString(json, {"address"});
  const std::optional<qint64> port = firstInteger(json, {"port"});
  std::optional<QString> uuid = firstString(json, {"uuid"});
  std::optional<QString> sni = firstString(json, {"sni"});
  std::optional<QString> publicKey = firstString(json, {"public_key"});
  // Only presence and type count here; a port such as 70000 passes. The dereferences below rely on
  // this check.
  if (!address || !port || !uuid || !sni || !publicKey) {
    throw FormatException(QStringLiteral("Invalid Reality config payload."));
  }

  Fields fields;
  fields.address = std::move(*address);
  fields.port = *port;
  fields.uuid = std::move(*uuid);
  // The fallback is the field's own initial value, so the defaults are kept solely in the Fields
  // declaration: without "network" the field stays "tcp".
  fields.flow = firstString(json, {"flow"}).value_or(fields.flow);
  fields.encryption = firstString(json, {"encryption"}).value_or(fields.encryption);
  fields.network = firstString(json, {"network"}).value_or(fields.network);
  fields.security = firstString(json, {"security"}).value_or(fields.security);
  fields.sni = std::move(*sni);
  fields.publicKey = std::move(*publicKey);
  fields.shortId = firstString(json, {"short_id"}).value_or(fields.shortId);
  fields.fingerprint = firstString(json, {"fingerprint"}).value_or(fields.fingerprint);
  fields.remark = firstString(json, {"remark"}).value_or(fields.remark);
  fields.shareLink = firstString(json, {"share_link"}).value_or(fields.shareLink);
  if (const auto block = json.find("video_routing"); block != json.end()) {
    // A refused block gives an empty optional, so the rest of the profile stays usable.
    fields.videoRouting = VideoRouting::tryParse(*block);
  }
  return RealityConfig(std::move(fields));
}

nlohmann::ordered_json RealityConfig::toJson() const {
  nlohmann::ordered_json json;
  json["address"] = _fields.address.toStdString();
  json["port"] = _fields.port;
  json["uuid"] = _fields.uuid.toStdString();
  // An empty flow is left out, while other empty texts such as the short id are written as "".
  // Reading the result back gives the empty flow again, since that is its default.
  if (!_fields.flow.isEmpty()) json["flow"] = _fields.flow.toStdString();
  json["encryption"] = _fields.encryption.toStdString();
  json["network"] = _fields.network.toStdString();
  json["security"] = _fields.security.toStdString();
  json["sni"] = _fields.sni.toStdString();
  json["public_key"] = _fields.publicKey.toStdString();
  json["short_id"] = _fields.shortId.toStdString();
  json["fingerprint"] = _fields.fingerprint.toStdString();
  json["remark"] = _fields.remark.toStdString();
  json["share_link"] = _fields.shareLink.toStdString();
  if (_fields.videoRouting) json["video_routing"] = _fields.videoRouting->toJson();
  return json;
}
