#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include "features/vpn/domain/reality_config.h"

// A connection profile together with the peer identifier the service assigned to it.
class IssuedConfig {
 public:
  IssuedConfig(QString peerId, RealityConfig config)
      : _peerId(std::move(peerId)), _config(std::move(config)) {}

  // Reads the issue answer, bare or inside a "data" object; raises FormatException "Missing
  // Reality config payload." without a "config" object, "Missing peer id payload." without a
  // non-empty "peer_id" (else "peerId") string, or the profile's own format error.
  static IssuedConfig fromJson(const nlohmann::json& json);

  // {"peer_id": …, "config": config().toJson()}.
  nlohmann::ordered_json toJson() const;

  const QString& peerId() const { return _peerId; }
  const RealityConfig& config() const { return _config; }

  friend bool operator==(const IssuedConfig&, const IssuedConfig&) = default;

 private:
  QString _peerId;
  RealityConfig _config;
};
