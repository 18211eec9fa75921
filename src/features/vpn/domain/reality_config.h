#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "features/vpn/domain/video_routing.h"

// One VLESS-Reality server endpoint as the account service issues it. Reading is lenient:
// ranges and patterns are left to the native engine, except inside the video-routing block.
class RealityConfig {
 public:
  struct Fields {
    QString address;
    qint64 port = 0;
    QString uuid;
    QString flow;
    QString encryption = QStringLiteral("none");
    QString network = QStringLiteral("tcp");
    QString security = QStringLiteral("reality");
    QString sni;
    QString publicKey;
    QString shortId;
    QString fingerprint = QStringLiteral("chrome");
    QString remark;
    QString shareLink;
    std::optional<VideoRouting> videoRouting;

    friend bool operator==(const Fields&, const Fields&) = default;
  };

  explicit RealityConfig(Fields fields) : _fields(std::move(fields)) {}

  // Reads the profile object; raises FormatException "Invalid Reality config payload." when
  // "address", "port", "uuid", "sni" or "public_key" is absent or of the wrong type. A
  // defective "video_routing" block is dropped, never raised.
  static RealityConfig fromJson(const nlohmann::json& json);

  // The members "address", "port", "uuid", "flow" (only when not empty), "encryption",
  // "network", "security", "sni", "public_key", "short_id", "fingerprint", "remark",
  // "share_link" and "video_routing" (only when present), in this order.
  nlohmann::ordered_json toJson() const;

  const QString& address() const { return _fields.address; }
  qint64 port() const { return _fields.port; }
  const QString& uuid() const { return _fields.uuid; }
  const QString& flow() const { return _fields.flow; }
  const QString& encryption() const { return _fields.encryption; }
  const QString& network() const { return _fields.network; }
  const QString& security() const { return _fields.security; }
  const QString& sni() const { return _fields.sni; }
  const QString& publicKey() const { return _fields.publicKey; }
  const QString& shortId() const { return _fields.shortId; }
  const QString& fingerprint() const { return _fields.fingerprint; }
  const QString& remark() const { return _fields.remark; }
  const QString& shareLink() const { return _fields.shareLink; }
  const std::optional<VideoRouting>& videoRouting() const { return _fields.videoRouting; }

  friend bool operator==(const RealityConfig&, const RealityConfig&) = default;

 private:
  Fields _fields;
};
