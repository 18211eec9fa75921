#pragma once

#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

class RealityConfig;

// The optional block of an issued profile naming a few domains whose traffic leaves through one
// or two extra endpoints.
class VideoRouting {
 public:
  VideoRouting(QStringList domains, std::vector<RealityConfig> outbounds);
  VideoRouting(const VideoRouting&);
  VideoRouting(VideoRouting&&) noexcept;
  VideoRouting& operator=(const VideoRouting&);
  VideoRouting& operator=(VideoRouting&&) noexcept;
  ~VideoRouting();

  // The block when every rule holds (version 1, 1–32 lower-case DNS names, 1–2 well-formed
  // Reality outbounds without blocks of their own), else nothing; never raises. Domains keep
  // their first occurrence only.
  static std::optional<VideoRouting> tryParse(const nlohmann::json& value);

  // {"version": 1, "domains": …, "outbounds": [each outbound's toJson()]}.
  nlohmann::ordered_json toJson() const;

  const QStringList& domains() const { return _domains; }
  const std::vector<RealityConfig>& outbounds() const { return _outbounds; }

  friend bool operator==(const VideoRouting& left, const VideoRouting& right);

 private:
  QStringList _domains;
  std::vector<RealityConfig> _outbounds;
};
